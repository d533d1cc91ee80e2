#!/usr/bin/python3
"""The cost of tarnek.process against the same TARNEK_hist_process_data calls from a C++ loop, and the
bindings it was chosen over (ctypes per call, ctypes with a C batch entry), then its scaling with threads.

    /usr/bin/python3 python/bench/bench_process.py --build build/test-python [--smoke]

The goal reported: tarnek.process on one thread at most 10 % slower per call than the C++ loop. The
figures are reported, not enforced (a shared machine's timings are no pass or fail).
"""
import argparse
import ctypes
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

GOAL_OVERHEAD = 0.10


def best_ns_per_call(run, calls, rounds):
    best = None
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        ns = (time.perf_counter() - start) * 1e9 / calls
        best = ns if best is None else min(best, ns)
    return best


class Bench:
    def __init__(self, build, records_dir, calls, rounds):
        import tarnek
        from tarnek import records

        self.tarnek, self.records = tarnek, records
        self.build, self.calls, self.rounds = build, calls, rounds
        self.records_dir = records_dir

        def read(name, file):
            return records.fromfile(name, os.path.join(records_dir, file))

        histograms, config = read("histogram_bin_data", "histograms.bin"), read("post_process_config", "config.bin")
        repeat = -(-calls // len(histograms))
        self.histograms = np.tile(histograms, repeat)[:calls]
        self.config = np.tile(config, repeat)[:calls]
        self.dmax_calibration = read("dmax_calibration_data", "dmax_calibration.bin")
        self.dmax_config = read("dmax_config", "dmax_config.bin")
        self.xtalk = read("xtalk_argument", "xtalk.bin")
        self.expected = tarnek.process(self.histograms, self.config, self.dmax_calibration, self.dmax_config,
                                       self.xtalk, threads=1).results

    def c_loop(self):
        out = subprocess.run([os.path.join(self.build, "python", "bench", "tarnek_py_c_loop"), self.records_dir,
                              str(self.calls), str(self.rounds)], check=True, capture_output=True, text=True)
        return float(out.stdout)

    def process(self, threads):
        return best_ns_per_call(lambda: self.tarnek.process(self.histograms, self.config, self.dmax_calibration,
                                                            self.dmax_config, self.xtalk, threads=threads),
                                self.calls, self.rounds)

    def process_one_by_one(self, calls):
        """tarnek.process called once per histogram: what a call costs beyond the processing."""
        def run():
            for i in range(calls):
                self.tarnek.process(self.histograms[i:i + 1], self.config[i:i + 1], self.dmax_calibration,
                                    self.dmax_config, self.xtalk, threads=1)

        return best_ns_per_call(run, calls, self.rounds)

    def _pointers(self, arrays):
        return [a.ctypes.data for a in arrays]

    def ctypes_per_call(self, calls):
        """A Python loop over ctypes calls, each on copies of the records as the C loop makes them."""
        lib = ctypes.CDLL(self.tarnek.default_library_path())
        fn = lib.TARNEK_hist_process_data
        fn.argtypes = [ctypes.c_void_p] * 6
        fn.restype = ctypes.c_int8
        r = self.records
        scratch = [np.zeros(1, d) for d in (r.dmax_calibration_data, r.dmax_config, r.post_process_config,
                                            r.xtalk_argument)]
        cal, cfg, config, xtalk = self._pointers(scratch)
        sizes = [d.itemsize for d in (r.dmax_calibration_data, r.dmax_config, r.post_process_config,
                                      r.xtalk_argument)]
        cal_src, cfg_src, xtalk_src = self._pointers([self.dmax_calibration, self.dmax_config, self.xtalk])
        hist0, config0 = self._pointers([self.histograms, self.config])
        results = np.zeros(calls, r.range_results)
        results0 = results.ctypes.data
        status = np.zeros(calls, np.int8)
        memmove, memset = ctypes.memmove, ctypes.memset
        hist_size, config_size, results_size = r.histogram_bin_data.itemsize, sizes[2], r.range_results.itemsize

        def run():
            for i in range(calls):
                memmove(cal, cal_src, sizes[0])
                memmove(cfg, cfg_src, sizes[1])
                memmove(config, config0 + i * config_size, config_size)
                memmove(xtalk, xtalk_src, sizes[3])
                memset(results0 + i * results_size, 0, results_size)
                status[i] = fn(cal, cfg, config, hist0 + i * hist_size, xtalk, results0 + i * results_size)

        ns = best_ns_per_call(run, calls, self.rounds)
        assert results.tobytes() == self.expected[:calls].tobytes(), "ctypes calls gave other results"
        return ns

    def ctypes_batch_entry(self, threads):
        """One ctypes call of a C batch entry point (the same batch as the native module's), with new
        result arrays on every call as tarnek.process makes them."""
        entry = ctypes.CDLL(os.path.join(self.build, "python", "bench", "libtarnek_py_batch_entry.so"))
        lib = ctypes.CDLL(self.tarnek.default_library_path())
        batch = entry.tarnek_py_hist_process_batch
        pointer, size = ctypes.c_void_p, ctypes.c_size_t
        batch.argtypes = [pointer] * 4 + [size] + [pointer] * 2 + [size] + [pointer] * 2 + [ctypes.c_uint]
        batch.restype = None
        fn = ctypes.cast(lib.TARNEK_hist_process_data, ctypes.c_void_p)
        inputs = [fn] + self._pointers([self.dmax_calibration, self.dmax_config, self.config]) + [self.calls] + \
            self._pointers([self.histograms, self.xtalk]) + [self.calls]
        out = {}

        def run():
            out["results"] = np.zeros(self.calls, self.records.range_results)
            out["status"] = np.zeros(self.calls, np.int8)
            batch(*inputs, *self._pointers([out["results"], out["status"]]), threads)

        ns = best_ns_per_call(run, self.calls, self.rounds)
        assert out["results"].tobytes() == self.expected.tobytes(), "the ctypes batch entry gave other results"
        return ns


def report(bench, threads_list):
    c_ns = bench.c_loop()
    rows = [("C++ loop, 1 thread (the baseline)", c_ns)]
    process_ns = bench.process(1)
    rows.append(("tarnek.process (pybind11 batch), 1 thread", process_ns))
    rows.append(("ctypes, 1 call per histogram", bench.ctypes_per_call(max(1, bench.calls // 4))))
    rows.append(("ctypes, C batch entry, 1 thread", bench.ctypes_batch_entry(1)))
    rows.append(("tarnek.process called per histogram", bench.process_one_by_one(max(1, bench.calls // 4))))
    print(f"{bench.calls} calls of TARNEK_hist_process_data on the realistic records (generations 2, 3 and 4 "
          f"with and without compensation), fastest of {bench.rounds} rounds")
    print(f"{'':44} {'ns per call':>12} {'against the C++ loop':>22}")
    for name, ns in rows:
        print(f"{name:44} {ns:12.0f} {100 * (ns - c_ns) / c_ns:+21.1f}%")
    overhead = (process_ns - c_ns) / c_ns
    print(f"goal: tarnek.process at most {100 * GOAL_OVERHEAD:.0f} % above the C++ loop: "
          f"{100 * overhead:+.1f} %, {'met' if overhead <= GOAL_OVERHEAD else 'NOT met'}")
    print(f"\nscaling ({os.cpu_count()} cores, shared with whatever else runs)")
    print(f"{'threads':>7} {'ns per call':>12} {'speed-up':>9} {'ctypes batch entry ns':>22}")
    single = None
    for threads in threads_list:
        ns = bench.process(threads)
        single = ns if single is None else single
        print(f"{threads:7} {ns:12.0f} {single / ns:8.2f}x {bench.ctypes_batch_entry(threads):22.0f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build tree with the Python package")
    parser.add_argument("--smoke", action="store_true", help="a short run (CI)")
    parser.add_argument("--threads", default="1,2,4", help="thread counts of the scaling, comma-separated")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    calls, rounds = (4000, 3) if args.smoke else (40000, 7)
    with tempfile.TemporaryDirectory() as records_dir:
        subprocess.run([os.path.join(build, "python", "tests", "tarnek_py_records"), records_dir], check=True)
        report(Bench(build, records_dir, calls, rounds), [int(t) for t in args.threads.split(",")])


if __name__ == "__main__":
    main()
