"""Reference model of the histogram processing driver (merge, expected crosstalk, one or two passes of
the selected generation, crosstalk monitor)."""
from model_records import (BINWIN_SIZE, DMAX_WORK_SIZE, HIST_SIZE, RANGE_SIZE, RESULTS_ENTRIES,
                           RESULTS_MONITOR, WORK_SIZE, binwin_at, dmax_work_at, entry_at, hist_at, s16,
                           work_at)
import model_arith as A
import model_pulse as MP


def _monitor(cfg, results):
    mon = results.base + RESULTS_MONITOR
    for j in range(results.entry_count):
        if j >= 4:
            raise A.Undefined('entry count %d' % results.entry_count)
        e = entry_at(results.buf, results.base + RESULTS_ENTRIES + RANGE_SIZE * j)
        pr = e.peak_range_mm
        spread = s16(abs(e.high_range_mm - e.low_range_mm))
        if (pr > cfg.xtalk_monitor_min_range_mm and pr < cfg.xtalk_monitor_max_range_mm and
                e.signal_events_per_spad < 16 * cfg.xtalk_monitor_max_signal_per_spad and
                e.sigma < 32 * cfg.xtalk_monitor_max_sigma and
                spread < cfg.xtalk_monitor_max_range_spread_mm):
            results.buf[mon:mon + RANGE_SIZE] = e.raw()


def process(dmax_cal, dmax_cfg, cfg, hist, xtalk_data, xtalk, results, gen2=None, trace=None):
    """xtalk is the histogram record behind xtalk_data. gen2(cfg, working, xtalk, results) runs the
    generation-2 algorithm (outside this model) and returns its status."""
    working = hist_at(bytearray(HIST_SIZE))
    work = work_at(bytearray(WORK_SIZE))
    binwin = binwin_at(bytearray(BINWIN_SIZE))
    dwork = dmax_work_at(bytearray(DMAX_WORK_SIZE))
    A.merge_groups(hist, working)
    A.init_hist(0, xtalk_data.bin_count, xtalk)
    A.copy_xtalk_to_hist(xtalk_data, xtalk)
    status = 0
    if cfg.xtalk_compensation_enable != 0:
        rate = A.xtalk_rate(cfg.xtalk_plane_offset, cfg.xtalk_plane_x_gradient, cfg.xtalk_plane_y_gradient,
                            0, 0, hist.roi_centre_spad, hist.roi_size)
        status = A.expected_xtalk(working, xtalk_data, rate, xtalk)
    mon = entry_at(results.buf, results.base + RESULTS_MONITOR)
    mon.target_index = 0
    mon.spad_count = working.spad_count
    mon.period_count = working.periods_elapsed
    mon.peak_signal_rate = 0
    mon.signal_events_per_spad = 0
    mon.range_status = 0
    passes = 2 if cfg.xtalk_compensation_enable != 0 else 1
    for k in range(passes):
        cfg.xtalk_compensation_enable = k
        if status != 0:
            continue
        g = cfg.algo_generation
        if g == 4:
            status = MP.generation4(dmax_cal, dmax_cfg, cfg, working, xtalk, work, binwin, dwork, results)
        elif g == 3:
            status = MP.generation3(dmax_cal, dmax_cfg, cfg, working, xtalk, work, dwork, results)
        elif g == 2:
            status = gen2(cfg, working, xtalk, results)
        else:
            status = -4
            continue
        if trace is not None:
            trace.append((k, bytes(work.raw()), bytes(binwin.raw()), bytes(dwork.raw())))
        if k == 0 and status == 0:
            _monitor(cfg, results)
            status = 0
    cfg.xtalk_compensation_enable = passes - 1
    return status
