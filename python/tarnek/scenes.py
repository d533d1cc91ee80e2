"""The tool's scene model from Python: histograms of targets, ambient light and crosstalk with photon
noise, as the kernel driver would send them, with the tool's default records for processing them.

    frames = tarnek.scene([(1200, 50), (3000, 20)], ambient=2000, frames=100)
    out = tarnek.process(frames)          # the truth rides along: out.dataframe()["truth"], out.summary()
"""
import numpy as np

from . import _native, records
from .inputs import TRUTH, Frames, concat
from .library import load_library

# The sensor's timing and layout as the kernel driver fills them in, by the histogram's field names; the
# tool's defaults where one is left out.
SENSOR = ("oscillator_frequency", "periods_elapsed", "spad_count", "pulse_width", "vcsel_period", "reference_phase",
          "phase_start_bin", "reference_start_bin", "group_codes", "measurement_duration", "roi_centre_spad",
          "roi_size")


def _targets(targets):
    """(distance_mm, reflectance) pairs; a distance alone has the tool's reflectance, 50 %."""
    out = []
    for t in targets:
        distance, reflectance = (t, 50.0) if np.ndim(t) == 0 else tuple(t)
        out.append((float(distance), float(reflectance)))
    return out


def _parameters(targets, ambient, signal_scale, xtalk, range_gain, range_offset_mm, noise, seed, sensor):
    unknown = sorted(set(sensor) - set(SENSOR))
    if unknown:
        raise TypeError(f"no scene parameter {', '.join(unknown)} (the sensor's: {', '.join(SENSOR)})")
    parameters = dict(targets=_targets(targets), ambient=float(ambient), signal_scale=float(signal_scale),
                      xtalk=float(xtalk), range_gain=range_gain, range_offset_mm=range_offset_mm, noise=bool(noise),
                      seed=seed)
    parameters.update({name: list(value) if name == "group_codes" else value for name, value in sensor.items()})
    return parameters


def _frames_of(synthesised, count, name, scene_frame):
    histograms = records.from_bytes("histogram_bin_data", synthesised["histograms"])
    truth_rows = synthesised["truth"]
    truth = np.zeros(count * len(truth_rows), dtype=TRUTH)
    truth["frame"] = np.repeat(np.arange(count), len(truth_rows))
    for column, k in (("distance_mm", 0), ("reflectance", 1), ("phase", 2)):
        truth[column] = np.tile([row[k] for row in truth_rows], count)
    one = {field: records.from_bytes(dtype, synthesised[field]) for field, dtype in
           (("config", "post_process_config"), ("dmax_calibration", "dmax_calibration_data"),
            ("dmax_config", "dmax_config"), ("xtalk", "xtalk_argument"))}
    return Frames(histograms, **one, scene=[name] * count, scene_frame=scene_frame, truth=truth,
                  truth_known=np.ones(count, dtype=bool), source=name, content="a synthesised scene")


def scene(targets=(), *, frames=1, generation=3, name="scene", ambient=1000.0, signal_scale=20000.0, xtalk=0.0,
          range_gain=8192, range_offset_mm=0, noise=True, seed=1, library=None, **sensor):
    """`frames` histograms of one scene, as the tool's scene model synthesises them, with the records of the
    tool's process-1 request for them in `generation` (its default configuration with the scene's range
    conversion, calibration and DMAX configuration, crosstalk compensation off, no crosstalk shape).

    targets: (distance_mm, reflectance_percent) pairs, or distances (reflectance 50); distances more
        than 0 and at most 30000 mm.
    ambient: events per bin of one group; signal_scale: signal events over the pulse of a 100 % target at
        1000 mm; xtalk: crosstalk events over the pulse, at zero distance.
    range_gain, range_offset_mm: the configuration's range conversion, which distances are mapped with.
    noise: photon noise (Poisson draws) or the mean counts rounded; seed: frame n is drawn with seed + n.
    sensor keywords: the histogram's timing and layout (oscillator_frequency, vcsel_period, pulse_width,
        group_codes, ...; see tarnek.scenes.SENSOR), the tool's defaults for those left out.

    Returns Frames with the scene's truth; tarnek.process(frames) ranges them. A scene outside the
    model's limits raises ValueError naming the value and its range."""
    if frames < 0:
        raise ValueError(f"frames: at least 0, got {frames}")
    parameters = _parameters(targets, ambient, signal_scale, xtalk, range_gain, range_offset_mm, noise, seed, sensor)
    synthesised = _native.synthesise_frames(load_library(library), parameters, int(frames), int(generation))
    return _frames_of(synthesised, int(frames), name, np.arange(frames))


def demo_scenes():
    """The built-in scenes of `tarnek demo`, in the order it plays them."""
    return list(_native.demo_scene_names())


def demo_scene(name, frames=12, *, seed=1, generation=3, library=None):
    """The frames of a built-in scene of `tarnek demo` (near-to-far, two-targets, ...) as the demo plays
    them: each frame's targets, ambient, crosstalk and seed from the demo's own scene, ranged with the
    tool's default records (the demo's requests add its crosstalk calibration and compensation)."""
    lib = load_library(library)
    parts = []
    for frame in range(frames):
        parameters = dict(_native.demo_scene_parameters(name, frame, frames, seed))
        synthesised = _native.synthesise_frames(lib, parameters, 1, int(generation))
        parts.append(_frames_of(synthesised, 1, name, [frame]))
    if not parts:
        raise ValueError(f"frames: at least 1, got {frames}")
    return concat(parts)


class Sweep:
    """Reported against true range, as the tool's sweep picture draws it: series, one DataFrame row per
    generation and bucket of true distance (true_mm, samples, reported, reported_mean, reported_min,
    reported_max, misses); data, what tarnek.plot.sweep draws."""

    def __init__(self, data):
        import pandas as pd

        self.data = data
        self.series = pd.DataFrame([dict(generation=s["generation"], **b) for s in data["series"]
                                    for b in s["buckets"]])

    def __repr__(self):
        return f"<tarnek.Sweep: {self.data['title']}>"


def sweep(from_mm=200.0, to_mm=6000.0, step_mm=200.0, *, reflectance=50.0, generations=(2, 3, 4), ambient=1000.0,
          signal_scale=20000.0, xtalk=0.0, range_gain=8192, range_offset_mm=0, noise=True, seed=1, library=None,
          **sensor):
    """One target of `reflectance` moved from from_mm to to_mm in steps of step_mm (at most 2000
    distances), each distance synthesised (seed + n for the n-th) and ranged offline in each generation:
    what `tarnek plot sweep` draws, with the same scene keywords as tarnek.scene."""
    parameters = _parameters((), ambient, signal_scale, xtalk, range_gain, range_offset_mm, noise, seed, sensor)
    data = _native.scene_sweep(load_library(library), parameters, float(from_mm), float(to_mm), float(step_mm),
                               float(reflectance), [int(g) for g in generations])
    number = _native.format_number
    data["title"] = f"reported against true range, {number(reflectance)} % target, ambient {number(ambient)}"
    return Sweep(data)
