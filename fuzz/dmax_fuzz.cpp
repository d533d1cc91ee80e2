// Fuzz target: the ambient DMAX, with and without a caller's working record, and its distance formula.
#include "fuzz/fuzz_input.h"
#include "tarnek/tarnek_driver.h"

using namespace tarnek::fuzz;

namespace {

void dmax(FuzzInput &in, bool with_work)
{
    const auto reflectance = in.scalar<uint16_t>();
    Record<TARNEK_dmax_calibration_data> cal(in);
    Record<TARNEK_dmax_config> cfg(in);
    Record<TARNEK_histogram_bin_data> hist(in);
    // work is read from the input even when it is not passed, so both variants consume the same
    // bytes and can be run on identical arguments by changing the selector byte.
    Record<TARNEK_dmax_work> work(in);
    Record<int16_t> dmax_mm(in);
    // The snapshots cover the three inputs; work and dmax_mm are left free to be written.
    const auto cal_before = unchanged(cal);
    const auto cfg_before = unchanged(cfg);
    const auto hist_before = unchanged(hist);
    if (with_work) {
        keep(TARNEK_FCTN_00001(reflectance, cal.get(), cfg.get(), hist.get(), work.get(), dmax_mm.get()));
    } else {
        keep(TARNEK_hist_ambient_dmax(reflectance, cal.get(), cfg.get(), hist.get(), dmax_mm.get()));
    }
    cal_before.check();
    cfg_before.check();
    hist_before.check();
}

void distance(FuzzInput &in)
{
    const auto t = in.scalar<uint32_t>();
    const auto s = in.scalar<uint32_t>();
    const auto l = in.scalar<uint32_t>();
    keep(TARNEK_FCTN_00002(t, s, l, in.scalar<uint32_t>()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    // Modulo 3, a selector of 0 or 3 runs without the working record, 1 or 4 with it, and 2 or 5
    // the formula.
    switch (pick(in, 3)) {
    case 0: dmax(in, false); break;
    case 1: dmax(in, true); break;
    default: distance(in); break;
    }
    return 0;
}
