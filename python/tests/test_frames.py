"""The DataFrame of the results: one row per reported target, frames without one, the caller's columns."""
import numpy as np
import pandas as pd
import pytest

import tarnek
from conftest import process_reference
from tarnek import records


@pytest.fixture(scope="module")
def processed(reference):
    return process_reference(reference, threads=4)


def test_one_row_per_reported_target_and_one_per_frame_without(processed):
    table = processed.dataframe()
    counts = np.minimum(processed.results["entry_count"], 4)
    assert len(table) == counts.sum() + (counts == 0).sum()
    assert table["target"].isna().sum() == (counts == 0).sum()
    assert len(processed.dataframe(empty_frames=False)) == counts.sum()
    assert table["frame"].is_monotonic_increasing


def test_row_values_are_the_targets_fields(processed, reference):
    table = processed.dataframe(empty_frames=False)
    for row in table.sample(60, random_state=1).itertuples():
        entry = reference.results[row.frame]["entries"][row.target]
        assert (row.range, row.sigma, row.status) == (entry["peak_range_mm"], entry["sigma"], entry["range_status"])
        assert (row.signal, row.ambient) == (entry["signal_events"], entry["ambient_events"])
        assert (row.signal_rate, row.ambient_rate) == (entry["peak_signal_rate"], entry["ambient_rate"])
        assert row.generation == reference.config[row.frame]["algo_generation"]
        assert [getattr(row, f"dmax_{k}") for k in range(5)] == reference.results[row.frame]["ambient_dmax"].tolist()
        assert row.call_status == reference.status[row.frame]


def test_generations_3_and_4_report_dmax_and_valid_targets(processed):
    table = processed.dataframe(empty_frames=False)
    pulse = table[table["generation"].isin([3, 4]) & (table["call_status"] == 0)]
    assert (pulse["dmax_4"] > 0).all()
    assert set(pulse["status"].unique()) <= {records.RANGE_STATUS_VALID, records.RANGE_STATUS_SIGMA_ABOVE_LIMIT,
                                             records.RANGE_STATUS_PHASE_OUTSIDE_MARGINS}
    assert (table[table["generation"] == 2]["status"] == records.RANGE_STATUS_GENERATION_2).all()


def test_the_callers_columns(reference):
    n = 30
    truth = [[900.0]] * (n - 1) + [[1000.0, 5500.0]]
    out = tarnek.process(reference.histograms[:n], reference.config[:n], reference.dmax_calibration,
                         reference.dmax_config, reference.xtalk, frame=np.arange(100, 100 + n),
                         time=np.arange(n) * 0.033, scene=["near"] * n, truth=truth)
    table = out.dataframe()
    assert list(table.columns[:5]) == ["frame", "time", "scene", "truth", "generation"]
    last = table[table["frame"] == 100 + n - 1]
    assert last["truth"].iloc[0] == [1000.0, 5500.0]
    assert (table["scene"] == "near").all()
    assert table.attrs["dmax_reflectance"] == reference.dmax_config[0]["dmax_reflectance"].tolist()
    assert set(table.attrs["units"]) == set(table.columns)
    assert table.attrs["units"]["range"].startswith("mm")


def test_a_results_frame_of_records_from_elsewhere(reference):
    table = tarnek.results_frame(reference.results[:10])
    assert "generation" not in table and "call_status" not in table
    assert table["target"].dtype == pd.Int8Dtype()
    with pytest.raises(TypeError, match="expected records of tarnek.records.range_results"):
        tarnek.results_frame(reference.histograms)


def test_an_entry_count_above_four_counts_the_four_entries(reference):
    results = reference.results[:1].copy()
    results["entry_count"] = 200
    assert tarnek.results_frame(results)["target"].tolist() == [0, 1, 2, 3]
