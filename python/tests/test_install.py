"""The installed package from outside the tree: cmake --install into a scratch prefix, then Debian's
python3 with nothing but that prefix's package folder on its path; and where an installation for /usr
and /usr/local puts the package, against where that interpreter looks."""
import os
import shutil
import subprocess
import sys
import sysconfig

import numpy as np
import pytest

import tarnek

PYTHON = "/usr/bin/python3"
VERSION = f"{sys.version_info.major}.{sys.version_info.minor}"


def install(build_dir, prefix, component, destdir=None):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir is not None:
        env["DESTDIR"] = str(destdir)
    subprocess.run([shutil.which("cmake"), "--install", build_dir, "--prefix", str(prefix), "--component", component],
                   check=True, env=env, stdout=subprocess.DEVNULL)


def clean_env(**extra):
    """An environment that names no package folder, no build tree and no user site."""
    env = {"PATH": "/usr/bin:/bin", "PYTHONNOUSERSITE": "1", "HOME": os.environ.get("HOME", "/")}
    env.update(extra)
    return env


USE_INSTALLED = """
import sys, numpy as np, tarnek
from tarnek import records
d = sys.argv[1]
read = lambda name, file: records.fromfile(name, d + "/" + file)
out = tarnek.process(read("histogram_bin_data", "histograms.bin"), read("post_process_config", "config.bin"),
                     read("dmax_calibration_data", "dmax_calibration.bin"), read("dmax_config", "dmax_config.bin"),
                     read("xtalk_argument", "xtalk.bin"), threads=3)
open(d + "/installed_results.bin", "wb").write(out.results.tobytes())
print(tarnek.__file__)
print(tarnek.default_library_path())
print(len(out.dataframe()))
"""


REPLAY_INSTALLED = """
import sys, tarnek
print(len(tarnek.read_frames(sys.argv[1])))
sys.stdout.write(tarnek.replay(sys.argv[1]).text)
"""


def test_the_installed_package_works_from_outside_the_tree(build_dir, reference, demo, tool, tmp_path):
    prefix = tmp_path / "prefix"
    install(build_dir, prefix, "Unspecified")
    install(build_dir, prefix, "python")
    package_dir = prefix / "lib" / f"python{VERSION}" / "dist-packages"
    work = tmp_path / "elsewhere"
    work.mkdir()
    run = subprocess.run([PYTHON, "-c", USE_INSTALLED, reference.directory], cwd=work, check=True,
                         capture_output=True, text=True, env=clean_env(PYTHONPATH=str(package_dir)))
    module, library, rows = run.stdout.split()
    assert module == str(package_dir / "tarnek" / "__init__.py")
    installed_library = next(prefix.rglob("tarnek_driver.so"))
    assert library == str(installed_library)
    results = np.fromfile(os.path.join(reference.directory, "installed_results.bin"), dtype=np.uint8)
    assert results.tobytes() == reference.results.tobytes()
    assert int(rows) == len(tarnek.results_frame(reference.results))
    # Its readers and its replay worker work from there too, against the installed library.
    run = subprocess.run([PYTHON, "-c", REPLAY_INSTALLED, demo.capture], cwd=work, check=True, capture_output=True,
                         env=clean_env(PYTHONPATH=str(package_dir)))
    frames, text = run.stdout.decode().split("\n", 1)
    assert int(frames) == len(tarnek.read_frames(demo.capture))
    assert text == tool("replay", demo.capture, "--library", installed_library).stdout


def test_an_installation_that_moves_keeps_its_library(build_dir, reference, tmp_path):
    # The package names its library relative to itself: a staged installation (DESTDIR) works where it is.
    install(build_dir, "/opt/tarnek", "Unspecified", destdir=tmp_path / "stage")
    install(build_dir, "/opt/tarnek", "python", destdir=tmp_path / "stage")
    package_dir = tmp_path / "stage" / "opt" / "tarnek" / "lib" / f"python{VERSION}" / "dist-packages"
    run = subprocess.run([PYTHON, "-c", "import tarnek; print(tarnek.default_library_path())"], check=True,
                         capture_output=True, text=True, env=clean_env(PYTHONPATH=str(package_dir)))
    assert run.stdout.strip().startswith(str(tmp_path / "stage" / "opt" / "tarnek" / "lib"))


@pytest.mark.parametrize("prefix,folder", [
    ("/usr/local", f"lib/python{VERSION}/dist-packages"),
    ("/usr", "lib/python3/dist-packages"),
])
def test_an_installation_for_the_system_lands_where_debians_python3_looks(build_dir, tmp_path, prefix, folder):
    install(build_dir, prefix, "python", destdir=tmp_path)
    assert (tmp_path / prefix.lstrip("/") / folder / "tarnek" / "__init__.py").is_file()
    run = subprocess.run([PYTHON, "-c", "import sys; print('\\n'.join(sys.path))"], check=True, capture_output=True,
                         text=True, env=clean_env())
    assert f"{prefix}/{folder}" in run.stdout.split("\n")
    if prefix == "/usr/local":
        assert sysconfig.get_paths(scheme="posix_local")["platlib"] == f"{prefix}/{folder}"
