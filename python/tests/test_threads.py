"""The batch runs without the interpreter's lock and on several threads at once, shown with a stand-in
library whose processing waits for the test (standin_driver.c): no timing is involved, a call that
waited in vain returns 99 after 10 s."""
import ctypes
import os
import threading

import pytest

import tarnek
from tarnek import records

WAITED_IN_VAIN = 99


@pytest.fixture
def standin(build_dir):
    path = os.path.join(build_dir, "python", "tests", "standin", "tarnek_driver.so")
    return path, ctypes.CDLL(path)


def batch(count):
    return records.zeros("histogram_bin_data", count), records.zeros("post_process_config", count)


def test_a_batch_runs_without_the_interpreters_lock(standin):
    path, control = standin
    enter_read, enter_write = os.pipe()
    release_read, release_write = os.pipe()
    control.tarnek_standin_wait_for_release(enter_write, release_read)
    outcome = {}

    def run():
        outcome["status"] = tarnek.process(*batch(1), threads=1, library=path).status

    worker = threading.Thread(target=run)
    worker.start()
    # The call is inside the library now; this thread runs Python only if the batch let go of the lock.
    assert os.read(enter_read, 1) == b"\x01"
    os.write(release_write, b"\x01")
    worker.join()
    for fd in (enter_read, enter_write, release_read, release_write):
        os.close(fd)
    assert outcome["status"].tolist() == [0]


@pytest.mark.parametrize("threads", [2, 4])
def test_the_calls_of_a_batch_run_at_once_on_its_threads(standin, threads):
    path, control = standin
    control.tarnek_standin_wait_for_company(threads)
    out = tarnek.process(*batch(threads), threads=threads, library=path)
    assert out.status.tolist() == [0] * threads


def test_the_default_is_every_core(monkeypatch):
    from tarnek import processing as module

    assert module.default_threads() == len(os.sched_getaffinity(0))
    calls = {}

    class Recorder:
        def hist_process(self, *args):
            calls["threads"] = args[-1]

    monkeypatch.setattr(module, "load_library", lambda path: Recorder())
    tarnek.process(*batch(3))
    assert calls["threads"] == len(os.sched_getaffinity(0))
