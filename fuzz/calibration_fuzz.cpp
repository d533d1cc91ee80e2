// Fuzz target: the crosstalk calibration with its steps and the dual-reflectance crosstalk samples.
#include "fuzz/fuzz_input.h"
#include "tarnek/tarnek_driver.h"
#include "tarnek/tarnek_protocol.h"

using namespace tarnek::fuzz;

namespace {

using Hist = TARNEK_histogram_bin_data;
using Work = TARNEK_xtalk_calibration_work;
using Sample = TARNEK_xtalk_rate_sample;

// The records fill from the input in declaration order, which fixes the layout a seed must follow.
// An input that ends after the first record leaves the shape and plane zero-filled.
void calibration(FuzzInput &in)
{
    Record<TARNEK_xtalk_calibration_input> input(in);
    Record<TARNEK_xtalk_bin_data> shape(in);
    Record<TARNEK_xtalk_plane_model> plane(in);
    // The copy has to be taken after the record is filled and before the call; check() then aborts
    // the run if the call wrote to its input.
    const auto input_before = unchanged(input);
    keep(TARNEK_xtalk_calibration_process_data(input.get(), shape.get(), plane.get()));
    input_before.check();
}

void gradients(FuzzInput &in)
{
    Record<TARNEK_xtalk_calibration_input> input(in);
    Record<Work> work(in);
    Record<int16_t> x_gradient(in);
    Record<int16_t> y_gradient(in);
    const auto input_before = unchanged(input);
    // The result is folded first, then the records as they are destroyed, last declared first. The
    // digest depends on that order.
    keep(TARNEK_FCTN_00047(input.get(), work.get(), x_gradient.get(), y_gradient.get()));
    input_before.check();
}

void plane_offset(FuzzInput &in)
{
    Record<Sample> sample(in);
    Record<Work> work(in);
    Record<uint32_t> offset(in);
    const auto sample_before = unchanged(sample);
    keep(TARNEK_FCTN_00048(sample.get(), work.get(), offset.get()));
    sample_before.check();
}

void shape_steps(FuzzInput &in)
{
    // Each argument is read whichever step runs, so the five steps share one input layout. A
    // selector byte of 7 gives 7 % 5 = 2, the threshold step.
    const auto which = in.scalar<uint8_t>() % 5;
    const auto start = in.scalar<uint8_t>();
    const auto end = in.scalar<uint8_t>();
    const auto value = in.scalar<int32_t>();
    Record<Hist> hist(in);
    Record<Work> work(in);
    Record<Sample> sample(in);
    Record<TARNEK_xtalk_bin_data> shape(in);
    Record<int32_t> threshold(in);
    const auto sample_before = unchanged(sample);
    switch (which) {
    case 0: keep(TARNEK_FCTN_00049(hist.get(), work.get(), sample.get(), start, end, shape.get())); break;
    case 1: TARNEK_FCTN_00037(hist.get(), value); break;
    case 2: keep(TARNEK_FCTN_00051(start, value, threshold.get())); break;
    case 3: keep(TARNEK_FCTN_00052(hist.get(), value, start, end)); break;
    // The histogram is compared in this case alone; the others leave it unchecked, while the
    // sample is checked after the switch for each step.
    default: {
        const auto hist_before = unchanged(hist);
        keep(TARNEK_FCTN_00053(hist.get(), sample.get(), work.get(), shape.get()));
        hist_before.check();
        break;
    }
    }
    sample_before.check();
}

void dual_reflectance(FuzzInput &in)
{
    const auto value = in.scalar<uint16_t>();
    const auto direction = in.scalar<uint8_t>();
    Record<TARNEK_dual_reflectance_histograms> histograms(in);
    // The reply area that the service passes as the output of the dual-reflectance samples.
    HeapBytes output(TARNEK_IPP_REPLY_DUAL_REFLECTANCE_SIZE);
    in.bytes(output.data(), output.size());
    // The output area is compared as if it were read-only: a call that changes a byte of it stops
    // the run.
    const Unchanged output_before(output.data(), output.size());
    keep(TARNEK_generate_dual_reflectance_xtalk_samples(histograms.get(), value, direction, output.data()));
    output_before.check();
}

void dual_pair(FuzzInput &in)
{
    const auto remove_ambient = in.scalar<uint8_t>();
    const auto direction = in.scalar<uint8_t>();
    Record<Hist> a(in);
    Record<Hist> b(in);
    keep(TARNEK_FCTN_00050(a.get(), b.get(), nullptr, remove_ambient, direction));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    // A selector byte of 10 gives 10 % 6 = 4, dual_reflectance. The seed writer relies on these
    // numbers (0, 4 and 5), so renumbering a case sends existing corpus files to another entry
    // point. Empty input reads as selector 0.
    switch (pick(in, 6)) {
    case 0: calibration(in); break;
    case 1: gradients(in); break;
    case 2: plane_offset(in); break;
    case 3: shape_steps(in); break;
    case 4: dual_reflectance(in); break;
    default: dual_pair(in); break;
    }
    return 0;
}
