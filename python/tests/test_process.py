"""tarnek.process against direct calls of the library from C++, over any number of threads, with records
given per histogram or once for all, and the inputs it refuses."""
import os

import numpy as np
import pytest

import tarnek
from conftest import process_reference
from tarnek import records


def test_results_and_statuses_equal_direct_calls(reference):
    out = process_reference(reference)
    assert out.results.tobytes() == reference.results.tobytes()
    assert np.array_equal(out.status, reference.status)
    # The batch holds successes and both failures, so that the statuses are checked too.
    assert set(reference.status.tolist()) == {0, -4, -15}


@pytest.mark.parametrize("threads", [1, 2, 3, 4, 7, 16, 10_000])
def test_every_thread_count_gives_the_same_results(reference, threads):
    out = process_reference(reference, threads=threads)
    assert out.results.tobytes() == reference.results.tobytes()
    assert np.array_equal(out.status, reference.status)


def test_records_per_histogram_give_what_one_record_for_all_gives(reference):
    n = len(reference.histograms)
    out = tarnek.process(reference.histograms, reference.config, np.repeat(reference.dmax_calibration, n),
                         np.repeat(reference.dmax_config, n), np.repeat(reference.xtalk, n), threads=3)
    assert out.results.tobytes() == reference.results.tobytes()


def test_one_configuration_for_all_histograms(reference):
    config = reference.config[0]
    out = tarnek.process(reference.histograms[:40], config, reference.dmax_calibration, reference.dmax_config,
                         reference.xtalk)
    each = [tarnek.process(h, config, reference.dmax_calibration, reference.dmax_config, reference.xtalk).results[0]
            for h in reference.histograms[:40]]
    assert out.results.tobytes() == np.array(each).tobytes()


def test_a_crosstalk_shape_alone_stands_for_the_whole_argument(reference):
    out = tarnek.process(reference.histograms, reference.config, reference.dmax_calibration, reference.dmax_config,
                         reference.xtalk["shape"])
    assert out.results.tobytes() == reference.results.tobytes()


def test_inputs_are_left_as_they_were(reference):
    inputs = [reference.histograms, reference.config, reference.dmax_calibration, reference.dmax_config,
              reference.xtalk]
    before = [a.tobytes() for a in inputs]
    tarnek.process(*inputs, threads=4)
    assert [a.tobytes() for a in inputs] == before


def test_one_histogram_and_none(reference):
    one = tarnek.process(reference.histograms[5], reference.config[5], reference.dmax_calibration,
                         reference.dmax_config, reference.xtalk)
    assert one.results.shape == (1,) and one.results.tobytes() == reference.results[5].tobytes()
    none = tarnek.process(reference.histograms[:0], reference.config[:0], threads=4)
    assert none.results.shape == (0,) and none.status.shape == (0,)


def test_missing_dmax_and_crosstalk_records_are_zero_records(reference):
    zero = tarnek.process(reference.histograms[:50], reference.config[:50])
    given = tarnek.process(reference.histograms[:50], reference.config[:50], records.zeros("dmax_calibration_data"),
                           records.zeros("dmax_config"), records.zeros("xtalk_argument"))
    assert zero.results.tobytes() == given.results.tobytes()


def test_the_library_is_the_builds_own_unless_named(reference, build_dir):
    built = os.path.join(build_dir, "tarnek_driver.so")
    assert tarnek.default_library_path() == built
    named = process_reference(reference, library=built)
    assert named.results.tobytes() == reference.results.tobytes()


@pytest.mark.parametrize("path,error,message", [
    ("no/such/tarnek_driver.so", FileNotFoundError, "no tarnek_driver.so at"),
    ("python/bench/libtarnek_py_batch_entry.so", OSError, "does not export TARNEK_hist_process_data"),
    ("CMakeCache.txt", OSError, "cannot load"),
])
def test_a_library_that_cannot_serve_is_refused(reference, build_dir, path, error, message):
    with pytest.raises(error, match=message):
        process_reference(reference, library=os.path.join(build_dir, path))


@pytest.mark.parametrize("change,error,message", [
    (dict(histograms=np.zeros((3, 172), np.uint8)), TypeError, "histograms: expected records of"),
    (dict(config=records.zeros("dmax_config", 3)), TypeError, "config: expected records of"),
    (dict(config=records.zeros("post_process_config", 2)), ValueError, "config: 2 records for 3 histograms"),
    (dict(xtalk=records.zeros("xtalk_argument", 4)), ValueError, "xtalk: 4 records for 3 histograms"),
    (dict(threads=0), ValueError, "threads: at least 1"),
    (dict(truth=[1000, 2000]), ValueError, "truth: 2 values for 3 histograms"),
])
def test_inputs_that_do_not_fit_are_refused(reference, change, error, message):
    arguments = dict(histograms=reference.histograms[:3], config=reference.config[:3])
    arguments.update(change)
    with pytest.raises(error, match=message):
        tarnek.process(**arguments)


def native_arguments(reference, count):
    return dict(dmax_calibration=reference.dmax_calibration, dmax_config=reference.dmax_config,
                config=reference.config[:count], histograms=reference.histograms[:count], xtalk=reference.xtalk,
                results=np.zeros(count, records.range_results), status=np.zeros(count, np.int8), threads=2)


@pytest.mark.parametrize("change,error,message", [
    (dict(histograms=np.zeros(4, np.dtype("V171"))), TypeError, "histograms: expected a contiguous one-dimensional "
                                                                "array of 172-byte records"),
    (dict(config=records.zeros("post_process_config", 8)[::2]), TypeError, "config: expected a contiguous"),
    (dict(results=np.zeros((2, 2), records.range_results)), TypeError, "results: expected a contiguous"),
    (dict(status=np.zeros(3, np.int8)), ValueError, "status: 3 records for 4 histograms"),
    (dict(results=np.zeros(1, records.range_results)), ValueError, "results: 1 records for 4 histograms"),
    (dict(threads=0), ValueError, "threads: at least 1"),
])
def test_the_native_call_checks_every_array_it_reaches(reference, change, error, message):
    # The native call is the last guard of the library's memory: no array may be shorter or of another
    # record size than the calls will read and write.
    arguments = native_arguments(reference, 4)
    arguments.update(change)
    with pytest.raises(error, match=message):
        tarnek.load_library().hist_process(**arguments)


def test_the_native_call_refuses_read_only_results(reference):
    arguments = native_arguments(reference, 4)
    arguments["results"].flags.writeable = False
    with pytest.raises(ValueError, match="results: the array is read-only"):
        tarnek.load_library().hist_process(**arguments)


def test_the_same_file_is_opened_once(build_dir):
    path = os.path.join(build_dir, "tarnek_driver.so")
    assert tarnek.load_library(path) is tarnek.load_library()
    assert tarnek.load_library().path == path
