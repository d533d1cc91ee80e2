"""The plots draw what the tool's pictures draw: for frames of a recording and of scenes, every element of
the tool's SVG histogram picture (its class) is drawn as often with the same gid, with the same key
lines; the sweep of a scene and of a recording's summary has the marks of `tarnek plot sweep` and of the
report's sweep; the package's SVG is the tool's byte for byte."""
import re
import xml.etree.ElementTree as ET

import matplotlib
import pytest

import tarnek

matplotlib.use("Agg")

HISTOGRAM_ELEMENTS = ("bin", "pulse-window", "threshold", "ambient", "zero-phase", "true-phase", "true-label",
                      "peak-phase", "range-label", "window-bracket", "target-key", "truth-key", "count-title")
SWEEP_ELEMENTS = ("point", "error-point", "miss", "spread", "beyond")
SVG = "{http://www.w3.org/2000/svg}"


def svg_elements(svg):
    """Per class of the SVG, its elements' texts (empty for shapes)."""
    out = {}
    for element in ET.fromstring(svg).iter():
        name = element.get("class")
        if name:
            out.setdefault(name, []).append("".join(element.itertext()))
    return out


def drawn(fig):
    """Per gid of the figure, its artists: a collection counts each of its marks or segments."""
    out = {}
    for artist in fig.findobj(lambda a: a.get_gid() is not None):
        gid = artist.get_gid()
        if hasattr(artist, "get_offsets") and gid in SWEEP_ELEMENTS + ("miss",):
            count = len(artist.get_offsets()) if gid != "spread" else len(artist.get_segments())
        else:
            count = 1
        out.setdefault(gid, []).extend([artist] * count)
    return out


def texts(artists):
    return [a.get_text() for a in artists]


@pytest.fixture(scope="module")
def recording(demo):
    return tarnek.read_frames(demo.recording)


def frames_to_draw(recording):
    two = recording[(recording.scene == "two-targets")]
    none = recording[recording.scene == "no-target"]
    wrapped = tarnek.scene([(7800, 90)], ambient=300, generation=4)  # a pulse window past the period's end
    compensated = tarnek.demo_scene("near", 2)
    compensated.config["xtalk_compensation_enable"] = 1
    assert len(tarnek.plot.histogram_data(wrapped, 0)["targets"][0]["window_runs"]) == 2
    return [(two, i) for i in range(0, 9, 3)] + [(none, 0), (none, 4), (wrapped, 0), (compensated, 1),
                                                 (recording, 13)]


@pytest.mark.parametrize("scale", ["linear", "ambient", "log"])
def test_the_histogram_plot_draws_each_element_of_the_tools_picture(recording, scale):
    import matplotlib.pyplot as plt

    for frames, i in frames_to_draw(recording):
        svg = svg_elements(tarnek.plot.histogram_svg(frames, i, scale=scale))
        fig = tarnek.plot.histogram(frames, i, scale=scale)
        ours = drawn(fig)
        for element in HISTOGRAM_ELEMENTS:
            assert len(ours.get(element, [])) == len(svg.get(element, [])), (frames.source, i, element)
        for element in ("target-key", "truth-key", "count-title", "true-label", "range-label"):
            assert texts(ours.get(element, [])) == svg.get(element, []), (frames.source, i, element)
        fig.canvas.draw()
        plt.close(fig)


def test_the_histogram_shows_the_reply_or_the_offline_call(recording):
    data = tarnek.plot.histogram_data(recording, 5)
    offline = tarnek.plot.histogram_data(recording, 5, shown="offline")
    assert data == offline  # the demo's service and the offline call agree
    table = recording.dataframe(empty_frames=False)
    ranges = table.loc[table["frame"] == 5, "range"].tolist()
    assert [t["range_mm"] for t in data["targets"]] == ranges
    assert data["truth"] and data["truth_known"]
    processed = tarnek.process(recording[5])
    assert tarnek.plot.histogram_data(processed, 0)["targets"] == data["targets"]
    with pytest.raises(ValueError, match="has no reply with results"):
        tarnek.plot.histogram(tarnek.scene([1000]), 0, shown="reply")
    with pytest.raises(IndexError):
        tarnek.plot.histogram(recording, len(recording))
    with pytest.raises(ValueError, match="scale"):
        tarnek.plot.histogram(recording, 0, scale="decades")


def test_the_packages_svg_is_the_tools(tool, tmp_path):
    request = tmp_path / "request.json"
    request.write_text(tool("scene", "--target", "1000:20", "--target", "5500:90", "--as", "request").stdout)
    for scale in ("linear", "log"):
        theirs = tool("plot", "histogram", request, "--scale", scale).stdout
        assert tarnek.plot.histogram_svg(tarnek.read_frames(request), 0, scale=scale) == theirs


def assert_sweep_drawn_alike(fig, svg):
    ours = drawn(fig)
    svg = svg_elements(svg)
    for element in SWEEP_ELEMENTS:
        # The tool's legend draws one miss mark of its own.
        legend = 1 if element == "miss" else 0
        assert len(ours.get(element, [])) == len(svg.get(element, [])) - legend, element


@pytest.mark.parametrize("options,arguments", [
    (["--from", "200", "--to", "7000", "--step", "200"], dict(from_mm=200, to_mm=7000, step_mm=200)),
    (["--from", "300", "--to", "12000", "--step", "300", "--ambient", "20000", "--reflectance", "20"],
     dict(from_mm=300, to_mm=12000, step_mm=300, ambient=20000, reflectance=20)),
])
def test_the_sweep_plot_draws_the_marks_of_tarnek_plot_sweep(tool, options, arguments):
    import matplotlib.pyplot as plt

    sweep = tarnek.sweep(**arguments)
    fig = tarnek.plot.sweep(sweep)
    assert_sweep_drawn_alike(fig, tool("plot", "sweep", *options).stdout)
    assert fig.axes[0].get_title(loc="left") == sweep.data["title"]
    plt.close(fig)


def test_the_sweep_of_a_recording_is_the_reports(demo, recording, tool, tmp_path):
    import matplotlib.pyplot as plt

    page = tmp_path / "run.html"
    tool("report", demo.recording, "-o", page)
    svg = re.search(r'<div id="sweep">(<svg.*?</svg>)', page.read_text(), re.S).group(1)
    fig = tarnek.plot.sweep(recording.summary())
    assert_sweep_drawn_alike(fig, svg)
    plt.close(fig)
    with pytest.raises(TypeError, match="expected tarnek.sweep"):
        tarnek.plot.sweep(recording)
