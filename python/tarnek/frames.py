"""Range results as a pandas DataFrame: one row per reported target."""
import numpy as np

from . import records

# The unit or meaning of each column, kept in DataFrame.attrs["units"].
UNITS = {
    "frame": "index of the histogram in the batch, or the caller's frame number",
    "time": "the caller's time of the frame",
    "scene": "the caller's scene of the frame",
    "truth": "the caller's true distances of the frame",
    "generation": "algorithm generation of the configuration (2, 3 or 4)",
    "target": "index of the target in the results' entries, 0 to 3; <NA> for a frame without a target",
    "range": "mm: peak_range_mm",
    "sigma": "1/32 mm: the range's standard deviation; 65535 none",
    "status": "range_status: 19 valid, 6 sigma above max_sigma x 32, 5 peak phase outside the phase "
              "margins, 9 every target of generation 2",
    "signal": "events over the pulse window, ambient removed: signal_events",
    "ambient": "events over the pulse window: ambient_events",
    "signal_rate": "events per duration, 7 fractional bits: peak_signal_rate",
    "ambient_rate": "events per duration, 7 fractional bits: ambient_rate",
    "call_status": "what TARNEK_hist_process_data returned: 0, -4 unknown generation, -15 zero divisor",
    "scene_frame": "the frame's number within its scene, as the recording gives it; -1 unknown",
    "capture_frame": "the request's frame number in the capture, from 1, as Wireshark counts",
    "reply_status": "the service reply's status: 0 ok, 256 + the processing's status for a failed call, "
                    "2 unknown process, 3 bad input; -1 no reply",
}
UNITS.update({f"dmax_{k}": f"mm: ambient DMAX for reflectance {k} of the DMAX configuration (generations 3 "
                           "and 4)" for k in range(records.DMAX_REFLECTANCES)})

# Columns taken from each reported target's TARNEK_range_data: column, field, nullable dtype.
TARGET_FIELDS = (
    ("range", "peak_range_mm", "Int16"),
    ("sigma", "sigma", "UInt16"),
    ("status", "range_status", "UInt8"),
    ("signal", "signal_events", "Int32"),
    ("ambient", "ambient_events", "Int32"),
    ("signal_rate", "peak_signal_rate", "UInt16"),
    ("ambient_rate", "ambient_rate", "UInt16"),
)


def _per_frame(values, count, name):
    """The caller's values, one per record, as a 1-d array (an object per frame kept whole, so that a
    list of distances stays one cell)."""
    if isinstance(values, np.ndarray) and values.ndim == 1:
        array = values
    else:
        values = list(values)
        array = np.empty(len(values), dtype=object)
        for i, v in enumerate(values):
            array[i] = v
    if len(array) != count:
        raise ValueError(f"{name}: {len(array)} values for {count} results")
    return array


def _field_per_frame(record, field, count):
    """A field of one record for every frame, or of one record per frame."""
    values = np.asarray(record)[field].reshape(-1)
    if len(values) not in (1, count):
        raise ValueError(f"{field}: {len(values)} records for {count} results")
    return np.broadcast_to(values, (count,))


def _rows(results, empty_frames):
    """(frame index, target index) of every row, in frame then target order; target -1 for a frame
    without targets. An entry_count above 4 counts the four entries the record holds."""
    per_frame = np.minimum(results["entry_count"], records.MAX_ENTRIES).astype(np.int64)
    frame_of, target_of = np.nonzero(np.arange(records.MAX_ENTRIES) < per_frame[:, None])
    if empty_frames:
        empty = np.flatnonzero(per_frame == 0)
        frame_of = np.concatenate([frame_of, empty])
        target_of = np.concatenate([target_of, np.full(len(empty), -1)])
        order = np.lexsort((target_of, frame_of))
        frame_of, target_of = frame_of[order], target_of[order]
    return frame_of, target_of


def _target_column(values, has_target, dtype):
    import pandas as pd

    column = pd.array(np.where(has_target, values, 0), dtype=dtype)
    column[~has_target] = pd.NA
    return column


def results_frame(results, *, status=None, config=None, dmax_config=None, frame=None, time=None, scene=None,
                  truth=None, empty_frames=True, where=None, reply_status=None):
    """A DataFrame with one row per reported target of each TARNEK_range_results record.

    Columns: frame (default the record's index), time, scene and truth where given (one value per
    record), generation where config is given (one record or one per result), then where given the
    frame's place in its input (where: {"scene_frame": ..., "capture_frame": ...}, one value per
    record each), target, range, sigma, status (the range status), signal, ambient, signal_rate,
    ambient_rate, dmax_0 to dmax_4, call_status where status is given and reply_status where given. A
    frame without a target has one row with <NA> in the target's columns, unless empty_frames is False.
    attrs["units"] holds each column's unit; attrs["dmax_reflectance"] the five reflectances of the DMAX
    columns, when dmax_config is one record."""
    import pandas as pd

    results = np.asarray(results).reshape(-1)
    if results.dtype != records.range_results:
        raise TypeError(f"results: expected records of tarnek.records.range_results, got dtype {results.dtype}")
    count = len(results)
    frame_of, target_of = _rows(results, empty_frames)
    has_target = target_of >= 0
    entries = results["entries"][frame_of, np.maximum(target_of, 0)]

    columns = {"frame": (np.arange(count) if frame is None else _per_frame(frame, count, "frame"))[frame_of]}
    for name, values in (("time", time), ("scene", scene), ("truth", truth)):
        if values is not None:
            columns[name] = _per_frame(values, count, name)[frame_of]
    if config is not None:
        columns["generation"] = _field_per_frame(config, "algo_generation", count)[frame_of]
    for name, values in (where or {}).items():
        columns[name] = _per_frame(values, count, name)[frame_of]
    columns["target"] = _target_column(target_of, has_target, "Int8")
    for name, field, dtype in TARGET_FIELDS:
        columns[name] = _target_column(entries[field], has_target, dtype)
    for k in range(records.DMAX_REFLECTANCES):
        columns[f"dmax_{k}"] = results["ambient_dmax"][frame_of, k]
    if status is not None:
        columns["call_status"] = _per_frame(np.asarray(status), count, "status")[frame_of]
    if reply_status is not None:
        columns["reply_status"] = _per_frame(np.asarray(reply_status), count, "reply_status")[frame_of]
    table = pd.DataFrame(columns)
    table.attrs["units"] = {name: UNITS[name] for name in table.columns}
    if dmax_config is not None and np.asarray(dmax_config).size == 1:
        table.attrs["dmax_reflectance"] = np.asarray(dmax_config).reshape(-1)[0]["dmax_reflectance"].tolist()
    return table
