#!/usr/bin/env python3
"""Differential run of the reference model of the fixed-point rules against tarnek_driver.so.

Every case feeds the same arguments to the library (through ctypes) and to the model, then compares
the return value and every byte of every record passed by pointer, inputs changed in place included.
Cases outside the data model (bin counts above 24 and the like) are only run through the library, to
check that it survives them.

    python3 run.py --library build/tarnek_driver.so --family conversions --cases 2000 --seed 1
"""
import argparse
import ctypes
import faulthandler
import os
import random
import sys

sys.dont_write_bytecode = True

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The modules that both reference models share.
sys.path.insert(1, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'model_shared'))

from model_records import Layout  # noqa: E402
from targets import FAMILIES  # noqa: E402
import model_domain  # noqa: E402
import worked_examples  # noqa: E402

C_TYPES = {'u8': ctypes.c_uint8, 'i8': ctypes.c_int8, 'u16': ctypes.c_uint16, 'i16': ctypes.c_int16,
           'u32': ctypes.c_uint32, 'i32': ctypes.c_int32, 'u64': ctypes.c_uint64, None: None}


def bind(lib, target):
    fn = getattr(lib, target.symbol)
    fn.argtypes = [ctypes.c_void_p if isinstance(k, Layout) else C_TYPES[k] for k in target.args]
    fn.restype = C_TYPES[target.result]
    return fn


def call_library(fn, target, args):
    buffers = []
    call_args = []
    for kind, value in zip(target.args, args):
        if isinstance(kind, Layout):
            buf = ctypes.create_string_buffer(bytes(value), len(value))
            buffers.append(buf)
            call_args.append(ctypes.cast(buf, ctypes.c_void_p))
        else:
            call_args.append(value)
    result = fn(*call_args)
    return result, [bytes(b.raw) for b in buffers]


def call_model(target, args):
    buffers = []
    call_args = []
    for kind, value in zip(target.args, args):
        if isinstance(kind, Layout):
            buf = bytearray(value)
            buffers.append(buf)
            call_args.append(buf)
        else:
            call_args.append(value)
    result = target.model(*call_args)
    return result, [bytes(b) for b in buffers]


def field_at(layout, offset):
    for name, (start, fmt, count) in layout.fields.items():
        width = {'B': 1, 'b': 1, 'H': 2, 'h': 2, 'I': 4, 'i': 4}[fmt]
        if start <= offset < start + width * count:
            return name if count == 1 else '%s[%d]' % (name, (offset - start) // width)
    return 'byte %d' % offset


def describe(target, args, lib_out, model_out):
    lines = ['  function %s' % target.symbol]
    buf_kinds = [k for k in target.args if isinstance(k, Layout)]
    for kind, value in zip(target.args, args):
        if not isinstance(kind, Layout):
            lines.append('    arg %s = %d' % (kind, value))
    if lib_out[0] != model_out[0]:
        lines.append('    result: library %r, model %r' % (lib_out[0], model_out[0]))
    for index, (kind, a, b) in enumerate(zip(buf_kinds, lib_out[1], model_out[1])):
        if a != b:
            diffs = sorted({field_at(kind, i) for i in range(len(a)) if a[i] != b[i]})
            lines.append('    record %d (%s) differs in: %s' % (index, kind.name, ', '.join(diffs[:12])))
    return '\n'.join(lines)


def run_family(lib, family, cases, seed, verbose):
    targets = FAMILIES[family]
    failures = 0
    compared = crash_only = 0
    for target in targets:
        fn = bind(lib, target)
        shown = 0
        target_failures = 0
        for index in range(cases):
            rng = random.Random('%s/%s/%d' % (seed, target.symbol, index))
            args = target.generate(rng)
            if verbose:
                print('case %s %d' % (target.symbol, index), flush=True)
            defined = target.defined(args)
            lib_out = call_library(fn, target, args)
            if not defined:
                crash_only += 1
                continue
            model_domain.reset()
            model_out = call_model(target, args)
            if model_domain.outside():
                crash_only += 1
                continue
            compared += 1
            if lib_out != model_out:
                target_failures += 1
                if shown < 3:
                    shown += 1
                    print('MISMATCH %s case %d (seed %s)' % (target.symbol, index, seed))
                    print(describe(target, args, lib_out, model_out))
        if target_failures:
            print('%s: %d of %d cases differ' % (target.symbol, target_failures, cases))
        failures += target_failures
    print('family %s: %d compared, %d outside the data model run for survival only, %d mismatches'
          % (family, compared, crash_only, failures))
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--library', required=True)
    parser.add_argument('--family', action='append', choices=sorted(FAMILIES) + ['examples', 'all'])
    parser.add_argument('--cases', type=int, default=1000)
    parser.add_argument('--seed', default='1')
    parser.add_argument('--verbose', action='store_true')
    options = parser.parse_args()
    faulthandler.enable()
    lib = ctypes.CDLL(os.path.abspath(options.library))
    families = options.family or ['all']
    if 'all' in families:
        families = sorted(FAMILIES) + ['examples']
    failures = 0
    for family in families:
        if family == 'examples':
            failures += worked_examples.run(lib)
        else:
            failures += run_family(lib, family, options.cases, options.seed, options.verbose)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
