#!/usr/bin/python3
"""Instructions per call of each step of the processing, from the dumps that tarnek_process_cost leaves
with --keep-dumps (one callgrind dump per counted request): for every step, the most instructions one
call of it took in any request, its calls in that request, and the request's total. These are the
constants of the bound in docs/performance.md.

    bench/step_costs.py DUMP_DIR
"""

import collections
import glob
import os
import re
import sys

# The steps the bound is written in, by the name callgrind gives them (the start of the demangled name).
STEPS = [
    'TARNEK_hist_process_data',
    'tarnek::xtalk::merge_repeated_groups',
    'tarnek::xtalk::plane_rate_over_region',
    'tarnek::xtalk::scale_shape_into',
    'tarnek::ranging::select_xtalk_monitor',
    'tarnek::ranging::range_generation_2',
    'tarnek::ranging::fill_window_sums',
    'tarnek::ranging::mark_above_threshold',
    'tarnek::ranging::mark_peak_shapes',
    'tarnek::ranging::estimate_candidate_sigmas',
    'tarnek::ranging::interpolate_candidate_phases',
    'tarnek::ranging::report_candidates',
    'tarnek::ranging::finish_entry',
    'tarnek::ranging::run_pulse_ranging',
    'tarnek::ranging::init_pulse_work',
    'tarnek::ranging::prepare_histogram',
    'tarnek::dmax::ambient_dmax_of_reflectances',
    'tarnek::ranging::detect_pulses',
    'tarnek::ranging::sum_pulse_events',
    'tarnek::ranging::build_pulse_histograms',
    'tarnek::ranging::find_difference_filter_peak',
    'tarnek::ranging::find_three_window_peak',
    'tarnek::ranging::measure_pulse_spread',
    'tarnek::ranging::order_pulses',
    'tarnek::ranging::report_targets',
]

NAME = re.compile(r'^c?fn=\((\d+)\)(?: (.*))?$')


def parse(path):
    """Calls, inclusive and own instructions of every function of one dump, and the dump's total."""
    names = {}
    calls = collections.Counter()
    inclusive = collections.Counter()
    own = collections.Counter()
    total = 0
    function = None
    callee = None
    pending = False
    with open(path, encoding='utf-8', errors='replace') as dump:
        for line in dump:
            line = line.rstrip('\n')
            if pending:
                inclusive[callee] += int(line.split()[-1])
                pending = False
                continue
            m = NAME.match(line)
            if m:
                if m.group(2) is not None:
                    names[m.group(1)] = m.group(2)
                name = names.get(m.group(1), m.group(1))
                if line.startswith('cfn='):
                    callee = name
                else:
                    function = name
                continue
            if line.startswith('calls='):
                calls[callee] += int(line.split()[0][len('calls='):])
                pending = True
            elif line.startswith('summary:'):
                total = int(line.split()[1])
            elif (line[:1].isdigit() or line[:1] in '+-*') and len(line.split()) > 1:
                own[function] += int(line.split()[-1])
    return calls, inclusive, own, total


def step_of(function):
    for step in STEPS:
        if function == step or function.startswith(step + '('):
            return step
    return None


GENERATIONS = ('tarnek::ranging::range_generation_2', 'tarnek::ranging::range_generation_3',
               'tarnek::ranging::range_generation_4')


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    worst = {}
    glue = {'driver outside its passes': (0, ''), 'pulse run, own instructions a call': (0, '')}
    dumps = sorted(glob.glob(os.path.join(sys.argv[1], 'cg.*.*')))
    for path in dumps:
        calls, inclusive, own, total = parse(path)
        passes = 0
        for function, count in calls.items():
            if any(function.startswith(g + '(') for g in GENERATIONS):
                passes += inclusive[function]
            step = step_of(function)
            if step is None or count == 0:
                continue
            per_call = inclusive[function] / count
            if step not in worst or per_call > worst[step][0]:
                worst[step] = (per_call, count, total, os.path.basename(path))
            if step == 'tarnek::ranging::run_pulse_ranging':
                mine = sum(v for f, v in own.items() if step_of(f) == step) / count
                if mine > glue['pulse run, own instructions a call'][0]:
                    glue['pulse run, own instructions a call'] = (mine, os.path.basename(path))
        if total - passes > glue['driver outside its passes'][0]:
            glue['driver outside its passes'] = (total - passes, os.path.basename(path))
    print(f'most instructions per call of each step over {len(dumps)} requests:')
    print(f'  {"step":52} {"per call":>9} {"calls":>6} {"request":>9}')
    for step in STEPS:
        if step in worst:
            per_call, count, total, _ = worst[step]
            print(f'  {step:52} {per_call:9.0f} {count:6d} {total:9d}')
    for what, (most, where) in glue.items():
        print(f'  {what:52} {most:9.0f}  ({where})')


if __name__ == '__main__':
    main()
