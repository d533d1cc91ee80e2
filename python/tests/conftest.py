"""Shared set-up of the package's tests: the build tree to test (--tarnek-build, default the python
configuration's build/test-python) and the realistic records with the results of direct calls."""
import os
import subprocess
import sys
from types import SimpleNamespace

import numpy as np
import pytest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def pytest_addoption(parser):
    parser.addoption("--tarnek-build", default=os.environ.get("TARNEK_BUILD_DIR",
                                                              os.path.join(SOURCE_DIR, "build", "test-python")),
                     help="the CMake build tree with the Python package (TARNEK_BUILD_PYTHON=ON)")


def pytest_configure(config):
    build = os.path.abspath(config.getoption("--tarnek-build"))
    package_parent = os.path.join(build, "python")
    if not os.path.isdir(os.path.join(package_parent, "tarnek")):
        raise pytest.UsageError(f"no Python package in {build}: build it with -DTARNEK_BUILD_PYTHON=ON, or name "
                                "the build with --tarnek-build")
    config.tarnek_build = build
    sys.path.insert(0, package_parent)


@pytest.fixture(scope="session")
def build_dir(pytestconfig):
    return pytestconfig.tarnek_build


def read_reference(directory):
    """The files of tarnek_py_records as record arrays."""
    from tarnek import records

    def read(name, file):
        return records.fromfile(name, os.path.join(directory, file))

    return SimpleNamespace(
        histograms=read("histogram_bin_data", "histograms.bin"),
        config=read("post_process_config", "config.bin"),
        dmax_calibration=read("dmax_calibration_data", "dmax_calibration.bin"),
        dmax_config=read("dmax_config", "dmax_config.bin"),
        xtalk=read("xtalk_argument", "xtalk.bin"),
        results=read("range_results", "results.bin"),
        status=np.fromfile(os.path.join(directory, "status.bin"), dtype=np.int8),
        directory=directory)


@pytest.fixture(scope="session")
def reference(build_dir, tmp_path_factory):
    """The realistic batch and what direct calls of the library from C++ gave for it."""
    directory = tmp_path_factory.mktemp("reference")
    subprocess.run([os.path.join(build_dir, "python", "tests", "tarnek_py_records"), str(directory)], check=True)
    return read_reference(str(directory))


def process_reference(reference, **kwargs):
    import tarnek

    return tarnek.process(reference.histograms, reference.config, reference.dmax_calibration, reference.dmax_config,
                          reference.xtalk, **kwargs)
