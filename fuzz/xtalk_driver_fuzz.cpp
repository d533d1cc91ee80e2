// Fuzz target: the histogram processing driver and the crosstalk correction of the measured histogram.
#include <cstddef>

#include "fuzz/fuzz_input.h"
#include "tarnek/tarnek_driver.h"

using namespace tarnek::fuzz;

namespace {

using Hist = TARNEK_histogram_bin_data;

// Runs the complete driver on records that come straight from the input, in the order of the
// driver_gen seeds. Two single bytes are exempt from the comparisons, one in each configuration
// record; a further field that the driver is allowed to change would need its own exemption here.
void driver(FuzzInput &in)
{
    Record<TARNEK_dmax_calibration_data> dmax_cal(in);
    Record<TARNEK_dmax_config> dmax_cfg(in);
    Record<TARNEK_post_process_config> config(in);
    Record<Hist> hist(in);
    // The crosstalk shape with the histogram area behind it that the driver rebuilds.
    Record<TARNEK_xtalk_argument> xtalk(in);
    Record<TARNEK_range_results> results(in);
    const auto cal_before = unchanged(dmax_cal);
    const UnchangedExcept cfg_before(dmax_cfg.get(), sizeof(TARNEK_dmax_config),
                                     {offsetof(TARNEK_dmax_config, signal_threshold_sigma)});
    const UnchangedExcept config_before(config.get(), sizeof(TARNEK_post_process_config),
                                        {offsetof(TARNEK_post_process_config, xtalk_compensation_enable)});
    const auto hist_before = unchanged(hist);
    // Compares just the shape at the front of the argument. A snapshot of the whole record would
    // report the rebuilt histogram as a forbidden change.
    const Unchanged shape_before(&xtalk->shape, sizeof(TARNEK_xtalk_bin_data));
    keep(TARNEK_hist_process_data(dmax_cal.get(), dmax_cfg.get(), config.get(), hist.get(), xtalk.get(),
                                   results.get()));
    cal_before.check();
    cfg_before.check();
    config_before.check();
    hist_before.check();
    shape_before.check();
}

// The target is changed in place and aligned receives what was subtracted, which leaves ref as the
// one record to compare. The align seed supplies the crosstalk histogram as ref and the measured
// one as target.
void align_and_subtract(FuzzInput &in)
{
    Record<Hist> ref(in);
    Record<Hist> target(in);
    Record<Hist> aligned(in);
    const auto ref_before = unchanged(ref);
    TARNEK_FCTN_00004(ref.get(), target.get(), aligned.get());
    ref_before.check();
}

// The two calls are independent: the offset is taken from measured, not from the merged result. A
// single pair of snapshots covers both calls, so a failed check on measured does not tell which of
// them wrote to it.
void merge_and_offset(FuzzInput &in)
{
    Record<Hist> measured(in);
    Record<Hist> other(in);
    Record<Hist> merged(in);
    const auto measured_before = unchanged(measured);
    const auto other_before = unchanged(other);
    keep(TARNEK_FCTN_00039(measured.get(), merged.get()));
    keep(TARNEK_FCTN_00038(measured.get(), other.get()));
    measured_before.check();
    other_before.check();
}

// Every input is a scalar passed by value, so there is nothing to compare afterwards. The scalars
// take 4 + 2 + 2 + 1 + 1 + 2 + 1 + 1 = 14 bytes, including the two for the argument that the
// function does not read.
void plane_rate(FuzzInput &in)
{
    const auto offset = in.scalar<uint32_t>();
    const auto x_gradient = in.scalar<int16_t>();
    const auto y_gradient = in.scalar<int16_t>();
    const auto x_offset = in.scalar<int8_t>();
    const auto y_offset = in.scalar<int8_t>();
    const auto unused = in.scalar<uint16_t>();
    const auto centre = in.scalar<uint8_t>();
    const auto size = in.scalar<uint8_t>();
    Record<int32_t> rate(in);
    keep(TARNEK_FCTN_00040(offset, x_gradient, y_gradient, x_offset, y_offset, unused, centre, size, rate.get()));
}

// The read order differs from the parameter order: rate is read first but passed third. The
// expected seed relies on this, with 400 followed by the histogram and the shape.
void expected_xtalk(FuzzInput &in)
{
    const auto rate = in.scalar<uint32_t>();
    Record<Hist> merged(in);
    Record<TARNEK_xtalk_bin_data> shape(in);
    Record<Hist> expected(in);
    const auto merged_before = unchanged(merged);
    const auto shape_before = unchanged(shape);
    keep(TARNEK_FCTN_00041(merged.get(), shape.get(), rate, expected.get()));
    merged_before.check();
    shape_before.check();
}

// hist is both input and output, so xtalk alone is compared. start_bin is not limited, and values
// up to 255 reach the function.
void subtract_from(FuzzInput &in)
{
    const auto start_bin = in.scalar<uint8_t>();
    Record<Hist> hist(in);
    Record<Hist> xtalk(in);
    const auto xtalk_before = unchanged(xtalk);
    keep(TARNEK_FCTN_00055(hist.get(), xtalk.get(), start_bin));
    xtalk_before.check();
}

// The corrected histogram goes to a record of its own, so measured counts as an input here, unlike
// the histogram in subtract_from(). The plane, the region and the shape must also come back
// unchanged; corrected and xtalk are the outputs.
void one_shot(FuzzInput &in)
{
    Record<TARNEK_xtalk_plane_params> plane(in);
    Record<TARNEK_roi_params> roi(in);
    Record<TARNEK_xtalk_bin_data> shape(in);
    Record<Hist> measured(in);
    Record<Hist> corrected(in);
    Record<Hist> xtalk(in);
    const auto plane_before = unchanged(plane);
    const auto roi_before = unchanged(roi);
    const auto shape_before = unchanged(shape);
    const auto measured_before = unchanged(measured);
    keep(TARNEK_FCTN_00054(plane.get(), roi.get(), shape.get(), measured.get(), corrected.get(), xtalk.get()));
    plane_before.check();
    roi_before.check();
    shape_before.check();
    measured_before.check();
}

}  // namespace

// The selector gives 0 to 6, with 6 falling to default. The seeds use 0, 1, 2 and 4, so these
// cases must keep their numbers for the seeds to reach the functions they were laid out for.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    switch (pick(in, 7)) {
    case 0: driver(in); break;
    case 1: align_and_subtract(in); break;
    case 2: merge_and_offset(in); break;
    case 3: plane_rate(in); break;
    case 4: expected_xtalk(in); break;
    case 5: subtract_from(in); break;
    default: one_shot(in); break;
    }
    return 0;
}
