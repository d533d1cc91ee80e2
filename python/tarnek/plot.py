"""Plots on matplotlib of what the tool's pictures draw: the histogram picture of one frame, the sweep of
reported against true range with its error panel, and the three datasheet pictures of a characterisation.

    fig = tarnek.plot.histogram(frames, 12, scale="log")     # a frame of a recording, capture or scene
    fig = tarnek.plot.sweep(tarnek.sweep(200, 7000, 200))      # one target moved away, offline
    fig = tarnek.plot.sweep(frames.summary())                  # every true target of a recording
    fig = tarnek.plot.bias(c); tarnek.plot.detection(c); tarnek.plot.max_range(c)   # c = tarnek.characterise()

The data of each picture comes from the tool's core: the histogram the generations range (merged groups,
ambient removed, crosstalk subtracted when compensation is on), its ambient level, the thresholds of
generations 3 and 4 computed with the library's own steps, the reported targets with their pulse windows,
the truth, and the count axis of each scale; the sweep's buckets as its picture shows them. Every element
carries the gid of the element the tool's SVG draws (bin, ambient, threshold, zero-phase, true-phase,
pulse-window, peak-phase, window-bracket, target-key, ...; point, error-point, miss, spread, beyond).
"""
import numpy as np

from . import _native, records
from .library import load_library

TARGET_COLOURS = ("#d95f02", "#7570b3", "#e7298a", "#a6761d")
BAR_COLOUR, AMBIENT_COLOUR, THRESHOLD_COLOUR, TRUTH_COLOUR = "#4a78b5", "#1b9e77", "#d62728", "#555555"
BAND_COLOUR = "#dfe8f3"
GENERATION_COLOURS = {2: "#1f77b4", 3: "#d62728", 4: "#2ca02c"}
GENERATION_MARKS = {2: "o", 3: "s", 4: "^"}
SCALES = ("linear", "ambient", "log")


def _pyplot():
    import matplotlib.pyplot as plt

    return plt


def _frame_records(frames, index):
    return [getattr(frames, name)[index:index + 1] for name in
            ("histograms", "config", "dmax_calibration", "dmax_config", "xtalk")]


def _shown(source, index, shown):
    """The frames, and the results the picture shows: the reply's where it carries results, else the
    offline call's (None); "offline" or a range_results record to choose."""
    frames = getattr(source, "frames", None) if not hasattr(source, "histograms") else source
    if frames is None:
        raise TypeError("histogram: expected Frames (tarnek.read_frames, tarnek.scene) or what tarnek.process "
                        "made of them")
    if not 0 <= index < len(frames):
        raise IndexError(f"frame {index} of {len(frames)}")
    if isinstance(shown, str):
        if shown not in ("reply", "offline"):
            raise ValueError(f"shown: 'reply', 'offline' or a range_results record, got {shown!r}")
        if shown == "reply" and not frames.results_known[index]:
            raise ValueError(f"frame {index} has no reply with results to show")
        return frames, None if shown == "offline" else frames.results[index:index + 1]
    if shown is not None:
        return frames, np.asarray(shown, dtype=records.range_results).reshape(1)
    if hasattr(source, "status"):  # what tarnek.process made: its results
        return frames, source.results[index:index + 1]
    return frames, frames.results[index:index + 1] if frames.results_known[index] else None


def histogram_data(source, index=0, *, shown=None, library=None):
    """What the tool's histogram picture of frame `index` shows, as a dict (bins, thresholds, ambient,
    period, zero_phase, mm_per_bin, mm_at_zero, targets with their window runs and key lines, truth,
    scales with each count axis, offline_status)."""
    frames, results = _shown(source, index, shown)
    return _native.histogram_picture(load_library(library), *_frame_records(frames, index), results,
                                     frames.truth_of(index))


def histogram_svg(source, index=0, *, shown=None, scale="linear", library=None):
    """The tool's own SVG histogram picture of frame `index`, as `tarnek plot histogram` writes it."""
    frames, results = _shown(source, index, shown)
    return _native.histogram_svg(load_library(library), *_frame_records(frames, index), results,
                                 frames.truth_of(index), scale)


def _tag(artist, gid):
    artist.set_gid(gid)
    return artist


def _draw_counts(ax, p, scale):
    bins = np.asarray(p["bins"], dtype=float)
    for container in [ax.bar(np.arange(len(bins)) + 0.5, bins if scale != "log" else np.maximum(bins, 1e-9),
                             width=0.96, color=BAR_COLOUR, zorder=2)]:
        for bar in container:
            bar.set_gid("bin")
    if p["thresholds"]:
        t = np.asarray(p["thresholds"][:max(len(bins), 1)], dtype=float)
        xs = np.repeat(np.arange(len(t) + 1), 2)[1:-1]
        _tag(ax.plot(xs, np.repeat(t, 2), color=THRESHOLD_COLOUR, lw=2, zorder=4, label="threshold")[0],
             "threshold")
    _tag(ax.axhline(p["ambient"], color=AMBIENT_COLOUR, lw=2, dashes=(6, 3), zorder=4, label="ambient"),
         "ambient")


def _draw_targets(ax, p, rows_top):
    transform = ax.get_xaxis_transform()
    for i, t in enumerate(p["targets"]):
        colour = TARGET_COLOURS[i % 4]
        y = rows_top - 0.06 * i
        _tag(ax.text(-0.1, y, f"T{i + 1}", transform=transform, color=colour, fontsize=9, fontweight="bold",
                     ha="right", va="center", clip_on=False), "range-label")
        for first, last in t["window_runs"]:
            _tag(ax.axvspan(first, last + 1, color=colour, alpha=0.16, lw=0, zorder=1), "pulse-window")
            _tag(ax.plot([first + 0.02, last + 0.98], [y, y], color=colour, lw=3, transform=transform,
                         clip_on=False, solid_capstyle="butt")[0], "window-bracket")
        peak = t["peak_phase"] / 2048.0
        _tag(ax.axvline(peak, color=colour, lw=2.5, zorder=5), "peak-phase")
        ax.plot([peak, peak], [y - 0.025, y + 0.025], color=colour, lw=2.5, transform=transform, clip_on=False)


def _draw_zero_and_truth(ax, p, tag_row):
    transform = ax.get_xaxis_transform()
    _tag(ax.axvline(p["zero_phase"] / 2048.0, color="#000000", lw=1.5, dashes=(8, 3, 2, 3), zorder=5,
                    label="zero distance"), "zero-phase")
    for phase, distance, _ in p["truth"]:
        x = phase / 2048.0
        _tag(ax.axvline(x, color=TRUTH_COLOUR, lw=1.5, dashes=(3, 3), zorder=5), "true-phase")
        _tag(ax.text(x, tag_row, f"true {_native.format_number(round(distance))}", transform=transform,
                     color=TRUTH_COLOUR, fontsize=8, ha="left", va="bottom", clip_on=False), "true-label")


def _count_axis(ax, p, scale):
    axis = p["scales"][scale]
    if scale == "log":
        ax.set_yscale("log")
    ax.set_ylim(axis["lo"], axis["hi"])
    ax.set_yticks(axis["ticks"])
    ax.set_yticklabels([_native.format_number(v) for v in axis["ticks"]])
    title = ("events per bin (log scale)" if scale == "log" else
             f"events per bin (axis from {_native.format_number(axis['lo'])})" if axis["lo"] > 0 else "events per bin")
    _tag(ax.set_ylabel(title), "count-title")


def _bin_and_distance_scales(ax, p):
    n = max(len(p["bins"]), 1)
    ax.set_xlim(0, n)
    ax.set_xticks(np.arange(n) + 0.5)
    ax.set_xticklabels([str(i) for i in range(n)])
    ax.text(-0.01, -0.035, "bin", transform=ax.transAxes, fontsize=8, ha="right", va="top")
    if p["mm_per_bin"] > 0:
        zero, mm, at = p["zero_phase"] / 2048.0, p["mm_per_bin"], p["mm_at_zero"]
        scale = ax.secondary_xaxis(-0.16, functions=(lambda b: at + (b - zero) * mm, lambda d: zero + (d - at) / mm))
        scale.set_xlabel("mm, through the configuration's range conversion; it wraps every "
                         f"{_native.format_number(round(p['period'] * mm))} mm (one period of {p['period']} bins)",
                         fontsize=8)


def _draw_key(fig, ax, p):
    lines = [(TARGET_COLOURS[i % 4], t["key"], "target-key") for i, t in enumerate(p["targets"])]
    if not lines:
        lines = [(None, "no target reported", "target-key")]
    if p["truth_known"]:
        lines.append((TRUTH_COLOUR, p["truth_key"], "truth-key"))
    for k, (colour, text, gid) in enumerate(lines):
        y = -0.36 - 0.09 * k
        if colour is not None and gid == "target-key":
            ax.text(0, y, "\u25a0", transform=ax.transAxes, color=colour, fontsize=10, va="center", clip_on=False)
        _tag(ax.text(0.03, y, text, transform=ax.transAxes, fontsize=9, va="center", clip_on=False,
                     color=TRUTH_COLOUR if gid == "truth-key" else "#000000"), gid)


def _legend(ax, p):
    from matplotlib.lines import Line2D
    from matplotlib.patches import Patch

    handles = [Patch(color=BAR_COLOUR, label="events per bin"),
               Line2D([], [], color=AMBIENT_COLOUR, lw=2, dashes=(6, 3), label="ambient")]
    if p["thresholds"]:
        handles.append(Line2D([], [], color=THRESHOLD_COLOUR, lw=2, label="threshold"))
    handles += [Line2D([], [], color="#000000", lw=2, dashes=(8, 3, 2, 3), label="zero distance"),
                Line2D([], [], color=TRUTH_COLOUR, lw=2, dashes=(3, 3), label="true distance")]
    if p["targets"]:
        handles.append(Patch(color=TARGET_COLOURS[0], alpha=0.3, label="pulse window, peak (T1\u2026T4)"))
    ax.legend(handles=handles, loc="lower left", bbox_to_anchor=(0, 1.0 + 0.06 * max(len(p["targets"]), 1) + 0.09),
              ncol=len(handles), fontsize=8, frameon=False, handlelength=1.6, columnspacing=1.0)


def histogram(source, index=0, *, shown=None, scale="linear", ax=None, library=None):
    """The histogram picture of frame `index` of Frames (or of what tarnek.process made of them), as the
    tool draws it: bars of the histogram the generations range, the ambient level, the thresholds of
    generations 3 and 4, zero distance, the true distances (dashed, where the frame knows its truth), each
    reported target's pulse window, peak and window bracket in its own colour, the bin and distance scales
    and a key of the targets. shown: the reply's results (default where the frame has them), "offline"
    for the offline call's, or a range_results record. scale: "linear" (from 0), "ambient" (from just
    below the ambient level) or "log" (decades). Returns the Figure."""
    if scale not in SCALES:
        raise ValueError(f"scale: one of {', '.join(SCALES)}, got {scale!r}")
    p = histogram_data(source, index, shown=shown, library=library)
    rows = max(len(p["targets"]), 1)
    if ax is None:
        fig = _pyplot().figure(figsize=(8.2, 4.6 + 0.16 * (rows + len(p["targets"]))))
        ax = fig.add_axes([0.1, 0.22 + 0.03 * (rows + (1 if p["truth_known"] else 0)), 0.87,
                           0.5 - 0.02 * rows])
    fig = ax.figure
    _draw_counts(ax, p, scale)
    rows_top = 1.0 + 0.06 * rows
    _draw_targets(ax, p, rows_top)
    _draw_zero_and_truth(ax, p, rows_top + 0.03)
    _count_axis(ax, p, scale)
    _bin_and_distance_scales(ax, p)
    _draw_key(fig, ax, p)
    _legend(ax, p)
    ax.set_title(p["title"], loc="left", fontweight="bold", pad=40 + 12 * rows)
    return fig


def _sweep_data(source):
    data = getattr(source, "sweep", None) or getattr(source, "data", None) or source
    if not isinstance(data, dict) or "series" not in data:
        raise TypeError("sweep: expected tarnek.sweep(...), a Summary (Frames.summary()) or their data")
    return data


def _draw_band(ax_range, ax_error, max_mm):
    x = np.linspace(0, max_mm, 41)
    tolerance = np.array([_native.detection_tolerance_mm(v) for v in x])
    _tag(ax_range.fill_between(x, x - tolerance, x + tolerance, color=BAND_COLOUR, lw=0, zorder=0), "band")
    _tag(ax_range.plot([0, max_mm], [0, max_mm], color="#999999", dashes=(4, 4), zorder=1)[0], "identity")
    _tag(ax_error.fill_between(x, -tolerance, tolerance, color=BAND_COLOUR, lw=0, zorder=0), "band")
    ax_error.axhline(0, color="#999999", lw=1, zorder=1)


def _draw_series(ax_range, ax_misses, ax_error, series, row, max_mm, limit):
    generation = series["generation"]
    colour = GENERATION_COLOURS.get(generation, "#9467bd")
    mark = GENERATION_MARKS.get(generation, "D")
    shown = [b for b in series["shown"]]
    true_mm = np.array([b["true_mm"] for b in shown])
    misses = np.array([b["misses"] > 0 for b in shown], dtype=bool)
    if misses.any():
        _tag(ax_misses.scatter(true_mm[misses], np.full(misses.sum(), row), marker="x", color=colour, s=30,
                               linewidths=1.8), "miss")
    reported = [b for b in shown if b["reported"] > 0]
    t = np.array([b["true_mm"] for b in reported])
    mean = np.array([b["reported_mean"] for b in reported])
    spread = [b for b in reported if b["reported"] > 1 and b["reported_max"] > b["reported_min"]]
    if spread:
        xs = [b["true_mm"] for b in spread]
        lo = [b["reported_min"] for b in spread]
        hi = [b["reported_max"] for b in spread]
        _tag(ax_range.vlines(xs, lo, hi, color=colour, lw=1), "spread")
        _tag(ax_error.vlines(xs, np.subtract(lo, xs), np.subtract(hi, xs), color=colour, lw=1), "spread")
    style = dict(marker=mark, facecolors="none", edgecolors=colour, linewidths=1.6, s=42, zorder=3)
    inside = mean <= max_mm
    if inside.any():
        _tag(ax_range.scatter(t[inside], mean[inside], **style), "point")
    error = mean - t if len(t) else np.zeros(0)
    fits = np.abs(error) <= limit
    if fits.any():
        _tag(ax_error.scatter(t[fits], error[fits], **style), "error-point")
    beyond = dict(color=colour, s=36, zorder=3, clip_on=False)
    if (~inside).any():
        _tag(ax_range.scatter(t[~inside], np.full((~inside).sum(), max_mm), marker="^", **beyond), "beyond")
    for sign, marker in ((1, "^"), (-1, "v")):
        out = sign * error > limit
        if out.any():
            _tag(ax_error.scatter(t[out], np.full(out.sum(), sign * limit), marker=marker, **beyond), "beyond")


def _sweep_legend(ax_range, data):
    from matplotlib.lines import Line2D
    from matplotlib.patches import Patch

    handles = [Line2D([], [], ls="none", marker=GENERATION_MARKS.get(s["generation"], "D"), markerfacecolor="none",
                      markeredgecolor=GENERATION_COLOURS.get(s["generation"], "#9467bd"), markeredgewidth=1.6,
                      label=f"generation {s['generation']}") for s in data["series"]]
    first = data["series"][0]["generation"] if data["series"] else 2
    handles += [Patch(facecolor=BAND_COLOUR, edgecolor="#b8c6d8", label="detection band: within 200 mm + 5 % of "
                                                                         "the truth"),
                Line2D([], [], ls="none", marker="x", color=GENERATION_COLOURS.get(first, "#9467bd"),
                       label="missed: no reported range in the band (rows below)"),
                Line2D([], [], color="#555555", lw=1, label="mark at the mean, line from least to most reported")]
    ax_range.legend(handles=handles, loc="upper left", fontsize=8, frameon=False)


def sweep(source, *, title=None, fig=None):
    """The sweep picture as the tool draws it: for each generation the reported range nearest to the truth
    against the true distance (a mark at the mean of a bucket, a line from least to most reported), the
    detection band (200 mm + 5 %) around the identity, a row of misses per generation (a cross where no
    reported range lies in the band), and the error panel, reported minus true, with the same band; values
    beyond a panel as arrows at its edge. source: tarnek.sweep(...) or Frames.summary() (its .sweep).
    Returns the Figure."""
    data = _sweep_data(source)
    series = data["series"]
    plt = _pyplot()
    fig = fig if fig is not None else plt.figure(figsize=(7.6, 6.4 + 0.16 * len(series)))
    grid = fig.add_gridspec(3, 1, height_ratios=[300, 16 * max(len(series), 1), 170], hspace=0.08)
    ax_range = fig.add_subplot(grid[0])
    ax_misses = fig.add_subplot(grid[1], sharex=ax_range)
    ax_error = fig.add_subplot(grid[2], sharex=ax_range)
    max_mm, limit = data["max_mm"], data["error_limit"]
    _draw_band(ax_range, ax_error, max_mm)
    for row, s in enumerate(series):
        _draw_series(ax_range, ax_misses, ax_error, s, row, max_mm, limit)
    ax_range.set_xlim(0, max_mm)
    ax_range.set_ylim(0, max_mm)
    ax_error.set_ylim(-limit, limit)
    ax_misses.set_ylim(len(series) - 0.5, -0.5)
    ax_misses.set_yticks(range(len(series)))
    ax_misses.set_yticklabels([f"missed, gen {s['generation']}" for s in series], fontsize=8)
    for label, s in zip(ax_misses.get_yticklabels(), series):
        label.set_color(GENERATION_COLOURS.get(s["generation"], "#9467bd"))
    for ax in (ax_range, ax_misses):
        ax.tick_params(labelbottom=False)
    ax_range.set_ylabel("reported range (mm)")
    ax_error.set_ylabel("reported \u2212 true (mm)")
    ax_error.set_xlabel("true distance (mm)")
    ax_range.grid(color="#eeeeee")
    ax_error.grid(color="#eeeeee")
    _sweep_legend(ax_range, data)
    ax_range.set_title(title or data.get("title", ""), loc="left", fontweight="bold")
    return fig


# ---- the datasheet pictures of a characterisation ----

REFLECTANCE_COLOURS = ("#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b", "#e377c2", "#17becf")
RANGE_LEVELS = ((90, "-", "detected \u2265 90 %"), (50, (0, (6, 3)), "detected \u2265 50 %"))


def _on_off(flag):
    return "on" if flag else "off"


def _panel_title(axes, ambient, generation, crosstalk):
    """A panel's title as the tool's pictures write it."""
    title = f"generation {generation}"
    if ambient is not None:
        title += f", ambient {_native.format_number(ambient)}"
    if len(axes["crosstalk"]) > 1 or axes["crosstalk"][0]:
        title += f", crosstalk {_on_off(crosstalk)}"
    return title


def _panels(c, per_ambient, title):
    """The figure and its panels as the tool lays them out: a column per generation, a row per crosstalk
    setting (and ambient level); each panel with the settings it shows."""
    plt = _pyplot()
    g = c.grid
    ambients = g["ambients"] if per_ambient else [None]
    rows, columns = len(g["crosstalk"]) * len(ambients), len(g["generations"])
    height = 2.6 * rows + 1.4
    fig, grid = plt.subplots(rows, columns, figsize=(3.6 * columns + 0.6, height), squeeze=False)
    # Room below the panels for the key, above them for the title.
    fig.subplots_adjust(left=0.9 / (3.6 * columns + 0.6), right=0.98, top=1 - 0.6 / height, bottom=0.95 / height,
                        hspace=0.55, wspace=0.35)
    fig.suptitle(title, fontsize=11, fontweight="bold")
    panels = []
    for x, crosstalk in enumerate(g["crosstalk"]):
        for a, ambient in enumerate(ambients):
            for k, generation in enumerate(g["generations"]):
                ax = grid[x * len(ambients) + a][k]
                ax.set_title(_panel_title(g, ambient, generation, crosstalk), fontsize=9, loc="left")
                ax.grid(True, color="#eeeeee")
                panels.append((ax, ambient, generation, _on_off(crosstalk)))
    return fig, panels


def _curve_cells(cells, reflectance, ambient, generation, crosstalk):
    chosen = cells[(cells["reflectance_percent"] == reflectance) & (cells["ambient_per_bin"] == ambient) &
                   (cells["generation"] == generation) & (cells["crosstalk"] == crosstalk)]
    return chosen.sort_values("distance_mm")


def _reflectance_legend(fig, c, extra=()):
    from matplotlib.lines import Line2D

    handles = [Line2D([], [], color=REFLECTANCE_COLOURS[r % 8], lw=2,
                      label=f"{_native.format_number(v)} % target") for r, v in enumerate(c.grid["reflectances"])]
    handles += list(extra)
    _tag(fig.legend(handles=handles, loc="lower center", ncol=min(len(handles), 4), fontsize=8,
                    frameon=False), "legend")


def bias(c):
    """Bias \u00b1 spread of the assigned reports against distance, a curve per reflectance, the detection
    band (200 mm + 5 %) behind them: the tool's --bias-svg of the same characterisation."""
    g = c.grid
    fig, panels = _panels(c, True, "bias \u00b1 spread of the assigned reports against distance, "
                                   f"{g['frames']} frames per point")
    far = max(g["distances_mm"]) * 1.05
    band_x = np.linspace(0, far, 41)
    band = np.array([_native.detection_tolerance_mm(d) for d in band_x])
    for ax, ambient, generation, crosstalk in panels:
        _tag(ax.fill_between(band_x, -band, band, color=BAND_COLOUR, lw=0, zorder=0), "band")
        for r, reflectance in enumerate(g["reflectances"]):
            colour = REFLECTANCE_COLOURS[r % 8]
            cells = _curve_cells(c.cells, reflectance, ambient, generation, crosstalk)
            cells = cells[cells["assigned"] > 0]
            spread = np.where(cells["assigned"] > 1, cells["spread_mm"], 0.0)
            if len(cells):
                _tag(ax.errorbar(cells["distance_mm"], cells["bias_mm"], yerr=spread, color=colour, lw=0,
                                 elinewidth=1, capsize=2, zorder=2)[2][0], "spread")
            _tag(ax.plot(cells["distance_mm"], cells["bias_mm"], color=colour, lw=1.4, marker="o", ms=3,
                         zorder=3)[0], "curve")
        ax.set_xlim(0, far)
        ax.set_xlabel("true distance (mm)", fontsize=8)
        ax.set_ylabel("reported \u2212 true (mm)", fontsize=8)
    _reflectance_legend(fig, c)
    return fig


def detection(c):
    """Detection probability against distance with its Wilson interval, a curve per reflectance, the
    levels of 90 % and 50 %: the tool's --detection-svg of the same characterisation."""
    g = c.grid
    fig, panels = _panels(c, True, f"detection probability against distance, {g['frames']} frames per point")
    far = max(g["distances_mm"]) * 1.05
    for ax, ambient, generation, crosstalk in panels:
        for level, _, _ in RANGE_LEVELS:
            _tag(ax.axhline(level / 100, color="#888888", dashes=(4, 3), lw=1), "level")
        for r, reflectance in enumerate(g["reflectances"]):
            colour = REFLECTANCE_COLOURS[r % 8]
            cells = _curve_cells(c.cells, reflectance, ambient, generation, crosstalk)
            interval = [cells["detection"] - cells["detection_low"], cells["detection_high"] - cells["detection"]]
            if len(cells):
                _tag(ax.errorbar(cells["distance_mm"], cells["detection"], yerr=interval, color=colour, lw=0,
                                 elinewidth=1, capsize=2)[2][0], "interval")
            _tag(ax.plot(cells["distance_mm"], cells["detection"], color=colour, lw=1.4, marker="o", ms=3)[0],
                 "curve")
        ax.set_xlim(0, far)
        ax.set_ylim(0, 1)
        ax.yaxis.set_major_formatter(lambda v, _: f"{_native.format_number(round(v * 100))} %")
        ax.set_xlabel("true distance (mm)", fontsize=8)
        ax.set_ylabel("detected", fontsize=8)
    _reflectance_legend(fig, c)
    return fig


def max_range(c):
    """The maximum range at 90 % and 50 % detection against ambient, a curve per reflectance, beside the
    library's ambient DMAX for the same reflectance; an arrow where the range reaches the grid's farthest
    distance: the tool's --range-svg of the same characterisation."""
    from matplotlib.lines import Line2D

    g = c.grid
    fig, panels = _panels(c, False, "maximum range against ambient, beside the library's ambient DMAX")
    ambients = np.array(g["ambients"], dtype=float)
    logarithmic = ambients.min() > 0 and ambients.max() / ambients.min() >= 10
    grid_end = max(g["distances_mm"])
    for ax, _, generation, crosstalk in panels:
        _tag(ax.axhline(grid_end, color="#bbbbbb", dashes=(2, 2), lw=1), "grid-end")
        for r, reflectance in enumerate(g["reflectances"]):
            colour = REFLECTANCE_COLOURS[r % 8]
            rows = c.max_range[(c.max_range["reflectance_percent"] == reflectance) &
                               (c.max_range["generation"] == generation) &
                               (c.max_range["crosstalk"] == crosstalk)].sort_values("ambient_per_bin")
            for level, dash, _ in RANGE_LEVELS:
                found = rows[rows[f"max_mm_{level}"].notna()]
                _tag(ax.plot(found["ambient_per_bin"], found[f"max_mm_{level}"], color=colour, lw=1.4,
                             linestyle=dash, marker="o", ms=3)[0], "curve")
                beyond = found[found[f"beyond_grid_{level}"].astype(bool)]
                if len(beyond):
                    _tag(ax.plot(beyond["ambient_per_bin"], beyond[f"max_mm_{level}"], color=colour, lw=0,
                                 marker="^", ms=6)[0], "beyond")
            _tag(ax.plot(rows["ambient_per_bin"], rows["ambient_dmax_mm"], color=colour, lw=1.4,
                         linestyle=(0, (1, 3)))[0], "dmax")
        if logarithmic:
            ax.set_xscale("log")
        ax.set_ylim(0, max(grid_end * 1.05, float(c.max_range["ambient_dmax_mm"].max()) * 1.05))
        ax.set_xlabel("ambient (events per bin)", fontsize=8)
        ax.set_ylabel("range (mm)", fontsize=8)
    extra = [Line2D([], [], color="#555555", lw=2, linestyle=dash, label=label) for _, dash, label in RANGE_LEVELS]
    extra.append(Line2D([], [], color="#555555", lw=2, linestyle=(0, (1, 3)), label="library's ambient DMAX"))
    _reflectance_legend(fig, c, extra)
    return fig
