"""Shared set-up of the package's tests: the build tree to test (--tarnek-build, default the python
configuration's build/test-python), the realistic records with the results of direct calls, and the
tool's binary of the same build with a demo run's recording, capture and decoded capture."""
import json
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
    # Processes the tests start (Dask's workers, the notebook's kernel) import the same package.
    os.environ["PYTHONPATH"] = os.pathsep.join(p for p in (package_parent, os.environ.get("PYTHONPATH")) if p)
    # Figures are drawn without a display.
    os.environ["MPLBACKEND"] = "Agg"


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


def run_tool(build_dir, *args, check=True, cwd=None):
    """The tool's binary of the same build, its output captured."""
    result = subprocess.run([os.path.join(build_dir, "tarnek"), *map(str, args)], capture_output=True, text=True,
                            cwd=cwd)
    if check and result.returncode != 0:
        raise AssertionError(f"tarnek {' '.join(map(str, args))}: exit {result.returncode}\n{result.stderr}")
    return result


@pytest.fixture(scope="session")
def tool(build_dir):
    def run(*args, **kwargs):
        return run_tool(build_dir, *args, **kwargs)

    return run


@pytest.fixture(scope="session")
def demo(build_dir, tmp_path_factory):
    """A demo run of 3 frames per scene and generation: its recording, its capture and the JSON lines that
    `tarnek decode` writes of the capture, with the recording's lines."""
    directory = tmp_path_factory.mktemp("demo")
    recording, capture, decoded = (str(directory / name) for name in ("run.jsonl", "run.pcap", "decoded.jsonl"))
    run_tool(build_dir, "demo", "--frames", 3, "--record", recording, "--capture", capture)
    with open(decoded, "w") as out:
        out.write(run_tool(build_dir, "decode", capture).stdout)
    with open(recording) as f:
        lines = [json.loads(line) for line in f]
    return SimpleNamespace(directory=directory, recording=recording, capture=capture, decoded=decoded, lines=lines)


def write_lines(path, lines):
    with open(path, "w") as f:
        f.writelines(json.dumps(line) + "\n" for line in lines)
    return str(path)


def same_record(value, decoded, where="record"):
    """Whether a numpy record holds what the tool's JSON of the same record says, field by field: numbers
    as numbers, arrays element by element, nested records alike, reserved bytes as their hex digits."""
    if isinstance(decoded, dict):
        return all(same_record(value[name], field, f"{where}.{name}") for name, field in decoded.items())
    if isinstance(decoded, list):
        return len(decoded) == len(value) and all(same_record(v, d, f"{where}[{i}]")
                                                  for i, (v, d) in enumerate(zip(value, decoded)))
    if isinstance(decoded, str):
        return np.asarray(value).tobytes().hex() == decoded
    if value != decoded:
        raise AssertionError(f"{where}: {value} against the tool's {decoded}")
    return True
