"""The example notebook (docs/notebooks) executed headless in a kernel of Debian's python3, as a user runs
it with nothing set but the tool: every cell runs without an error, every plot draws its figure, and what
it prints of the recording, the comparison and the replay is what the tool says of the same files."""
import os

import pytest

from conftest import SOURCE_DIR

nbformat = pytest.importorskip("nbformat")
nbclient = pytest.importorskip("nbclient")

NOTEBOOK = os.path.join(SOURCE_DIR, "docs", "notebooks", "tarnek-example.ipynb")


@pytest.fixture(scope="module")
def executed(build_dir, tmp_path_factory):
    directory = tmp_path_factory.mktemp("notebook")
    notebook = nbformat.read(NOTEBOOK, as_version=4)
    saved = dict(os.environ)
    try:
        for name in ("TARNEK_RECORDING", "TARNEK_CAPTURE", "TARNEK_LIBRARY"):
            os.environ.pop(name, None)
        os.environ["TARNEK_TOOL"] = os.path.join(build_dir, "tarnek")
        # The kernel's debugger warns of frozen modules on every start.
        os.environ["PYDEVD_DISABLE_FILE_VALIDATION"] = "1"
        nbclient.NotebookClient(notebook, timeout=300, kernel_name="python3",
                                resources={"metadata": {"path": str(directory)}}).execute()
    finally:
        os.environ.clear()
        os.environ.update(saved)
    nbformat.write(notebook, str(directory / "executed.ipynb"))
    return notebook


def code_cells(notebook):
    return [cell for cell in notebook.cells if cell.cell_type == "code"]


def stream_text(cell):
    return "".join(output.get("text", "") for output in cell.outputs if output.output_type == "stream")


def test_every_cell_ran_and_every_plot_drew_its_figure(executed):
    cells = code_cells(executed)
    assert all(cell.execution_count for cell in cells)
    assert not [output for cell in cells for output in cell.outputs if output.output_type == "error"]
    for cell in cells:
        images = sum("image/png" in output.get("data", {}) for output in cell.outputs)
        assert images == cell.source.count("tarnek.plot."), cell.source
    assert sum(cell.source.count("tarnek.plot.") for cell in cells) == 5


def test_what_it_prints_is_what_the_tool_says(executed, tool, build_dir):
    cells = code_cells(executed)
    places = dict(line.split(":", 1) for line in stream_text(cells[0]).splitlines())
    recording, capture, library = places["recording"].strip(), places["capture"].strip(), places["library"].strip()
    assert os.path.samefile(library, os.path.join(build_dir, "tarnek_driver.so"))
    replay = next(cell for cell in cells if cell.source.startswith("result = tarnek.replay"))
    assert stream_text(replay) == tool("replay", capture, "--library", library).stdout + "\n"
    processed = next(cell for cell in cells if "offline = tarnek.process" in cell.source)
    assert "offline results equal to the service's replies: True" in stream_text(processed)
    compared = next(cell for cell in cells if cell.source.startswith("comparison = tarnek.compare"))
    by_tool = tool("--library", library, "compare", recording, "--set", "config.min_signal_events=400",
                   "--fail-if-worse", "detection=1%,bias=5mm", check=False)
    assert by_tool.returncode == 1 and stream_text(compared) == by_tool.stdout + "\n"
    characterised = next(cell for cell in cells if cell.source.startswith("grid = tarnek.characterise"))
    assert stream_text(characterised) == "<tarnek.Characterisation: 120 cells of 30 frames>\n"
    fleet = next(cell for cell in cells if "tarnek.cluster.replay" in cell.source)
    assert stream_text(fleet).startswith("replay of 2 captures: 2 passed, 0 differed")
