"""The scene model from Python: the histograms and truth that `tarnek scene` writes for the same scene,
ranged as `tarnek process` ranges its request; seeds frame by frame; the demo's own scenes; the sweep of
`tarnek plot sweep`; and the scenes the model refuses."""
import json
import re

import numpy as np
import pytest

import tarnek
from conftest import same_record

SCENES = [
    # (tool options, keywords of tarnek.scene)
    (["--target", "1000:50"], dict(targets=[(1000, 50)])),
    (["--target", "1200:20", "--target", "5500:90", "--ambient", "5000", "--seed", "7"],
     dict(targets=[(1200, 20), (5500, 90)], ambient=5000, seed=7)),
    (["--target", "800", "--xtalk", "3000", "--no-noise", "--pulse-width", "40"],
     dict(targets=[800], xtalk=3000, noise=False, pulse_width=40)),
    (["--target", "2500:40", "--vcsel-period", "7", "--group-codes", "7,0,1,2,3,0", "--oscillator-frequency", "52000",
      "--range-gain", "8000", "--range-offset", "-20"],
     dict(targets=[(2500, 40)], vcsel_period=7, group_codes=[7, 0, 1, 2, 3, 0], oscillator_frequency=52000,
          range_gain=8000, range_offset_mm=-20)),
    ([], dict()),
]


@pytest.mark.parametrize("options,keywords", SCENES)
def test_a_scene_is_the_histogram_and_truth_of_tarnek_scene(tool, options, keywords):
    document = json.loads(tool("scene", *options, "--as", "histogram").stdout)
    frames = tarnek.scene(**keywords)
    assert same_record(frames.histograms[0], document["histogram"])
    assert frames.truth_of(0) == [(t["distance_mm"], t["reflectance"], t["phase"]) for t in
                                  document["scene"]["targets"]]


@pytest.mark.parametrize("options,keywords", SCENES)
@pytest.mark.parametrize("generation", [2, 3, 4])
def test_processing_a_scene_is_tarnek_process_of_its_request(tool, tmp_path, options, keywords, generation):
    request = tmp_path / "request.json"
    request.write_text(tool("scene", *options, "--generation", generation, "--as", "request").stdout)
    result = json.loads(tool("process", request, "--format", "json").stdout)
    out = tarnek.process(tarnek.scene(**keywords, generation=generation))
    assert out.status[0] == result["status"]
    assert same_record(out.results[0], result["outputs"]["results"])
    # The request's records are the tool's too.
    arguments = json.loads(request.read_text())["arguments"]
    assert same_record(out.config[0], arguments["config"])


def test_frame_n_is_drawn_with_seed_plus_n():
    five = tarnek.scene([(1500, 50)], frames=5, seed=10)
    assert len(five) == 5 and len(np.unique(five.histograms["bin_data"], axis=0)) == 5
    assert five.histograms[3].tobytes() == tarnek.scene([(1500, 50)], seed=13).histograms[0].tobytes()
    assert five.truth["frame"].tolist() == [0, 1, 2, 3, 4]
    table = tarnek.process(five).dataframe()
    assert table["truth"].map(lambda t: t == [1500.0]).all() and (table["scene"] == "scene").all()


def test_the_demos_scenes_are_the_demos_frames(demo):
    requests = tarnek.read_frames(demo.recording)
    assert tarnek.demo_scenes() == ["near-to-far", "two-targets", "bright-ambient", "dark-target", "no-target", "near"]
    for name in ("near-to-far", "two-targets", "no-target"):
        ours = tarnek.demo_scene(name, 3)
        theirs = requests[(requests.scene == name) & (requests.config["algo_generation"] == 3)]
        assert ours.histograms.tobytes() == theirs.histograms.tobytes(), name
        assert ours.truth.tobytes() == theirs.truth.tobytes(), name
        assert ours.scene_frame.tolist() == [0, 1, 2]
    with pytest.raises(ValueError, match="unknown scene 'far'"):
        tarnek.demo_scene("far")


def svg_classes(svg):
    return {name: len(re.findall(f'class="{name}"', svg)) for name in set(re.findall(r'class="([a-z-]+)"', svg))}


@pytest.mark.parametrize("options,arguments", [
    (["--from", "200", "--to", "3000", "--step", "400"], dict(from_mm=200, to_mm=3000, step_mm=400)),
    (["--from", "500", "--to", "9000", "--step", "250", "--reflectance", "10", "--generations", "3,4", "--ambient",
      "8000"], dict(from_mm=500, to_mm=9000, step_mm=250, reflectance=10, generations=(3, 4), ambient=8000)),
])
def test_the_sweep_is_what_tarnek_plot_sweep_draws(tool, options, arguments):
    svg = tool("plot", "sweep", *options).stdout
    sweep = tarnek.sweep(**arguments)
    data = sweep.data
    assert f"<title>{data['title']}</title>" in svg
    shown = [b for s in data["series"] for b in s["shown"]]
    reported = [b for b in shown if b["reported"] > 0]
    drawn = svg_classes(svg)
    # The legend shows a miss mark of its own.
    assert drawn.get("miss", 0) - 1 == sum(b["misses"] > 0 for b in shown)
    assert drawn.get("point", 0) + sum(1 for b in reported if b["reported_mean"] > data["max_mm"]) == len(reported)
    assert len(sweep.series) == len(shown) == len(arguments.get("generations", (2, 3, 4))) * \
        (int((arguments["to_mm"] - arguments["from_mm"]) / arguments["step_mm"]) + 1)
    assert set(sweep.series["generation"]) == set(arguments.get("generations", (2, 3, 4)))


@pytest.mark.parametrize("keywords,error,message", [
    (dict(targets=[(0, 50)]), ValueError, r"target distance 0 mm is out of range \(more than 0 and at most 30000 mm\)"),
    (dict(targets=[(1000, 120)]), ValueError, "target reflectance 120 % is out of range"),
    (dict(ambient=-1), ValueError, "ambient -1 is out of range"),
    (dict(ambient=float("nan")), ValueError, "ambient"),
    (dict(vcsel_period=127), ValueError, r"vcsel_period 127 is out of range \(0 to 126\)"),
    (dict(pulse_width=0), ValueError, "pulse_width 0 is out of range"),
    (dict(oscillator_frequency=70000), ValueError, r"oscillator_frequency 70000 is out of range \(1 to 65535\)"),
    (dict(group_codes=[7, 0, 1]), ValueError, "group_codes: 3 codes, expected 6"),
    (dict(group_codes=[7, 0, 1, 2, 0, 16]), ValueError, "group code 16 is out of range"),
    (dict(range_gain=1.5), ValueError, "range_gain: expected a whole number"),
    (dict(seed=-1), ValueError, "seed -1 is out of range"),
    (dict(oscillator_frequency=4000), ValueError, "ranges would wrap"),
    (dict(targets=[(100, 100)], signal_scale=1e9), ValueError, "lower the ambient, signal scale or crosstalk"),
    (dict(generation=5), ValueError, "generation 5 is out of range"),
    (dict(frames=-1), ValueError, "frames: at least 0"),
    (dict(colour=3), TypeError, "no scene parameter colour"),
])
def test_scenes_outside_the_model_are_refused(keywords, error, message):
    with pytest.raises(error, match=message):
        tarnek.scene(**keywords)


@pytest.mark.parametrize("arguments,message", [
    (dict(from_mm=0), "each more than 0"),
    (dict(from_mm=3000, to_mm=1000), "to_mm 1000 is nearer than from_mm 3000"),
    (dict(step_mm=1, to_mm=5000), "4801 distances, out of range"),
    (dict(generations=(1,)), "generation 1 is out of range"),
    (dict(reflectance=-3), "reflectance -3 % is out of range"),
])
def test_sweeps_that_cannot_be_run_are_refused(arguments, message):
    with pytest.raises(ValueError, match=message):
        tarnek.sweep(**arguments)
