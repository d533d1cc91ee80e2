// Vectors of the ambient DMAX (the worked example and its variants, the zero divisors and the 16-bit
// wrap), the crosstalk correction steps, the calibration (gradient and offset limits, the window and
// its rotation) and the dual-reflectance samples.
#include <cstring>

#include "conformance/generator/scenes.h"
#include "conformance/generator/vectors.h"
#include "kernel_double/fixtures.h"

namespace tarnek::conformance::generator {

namespace {

using Input = TARNEK_xtalk_calibration_input;
using Shape = TARNEK_xtalk_bin_data;
using Work = TARNEK_xtalk_calibration_work;
using Dual = TARNEK_dual_reflectance_histograms;

// The histogram of the DMAX worked example: the fixtures' timing with an ambient of 50 per bin.
Hist dmax_histogram()
{
    Hist h = fixtures::measured_histogram();
    h.ambient_per_bin = 50;
    return h;
}

// Each case copies one input and changes the fields that matter, so a difference in the output can
// be traced to that change. Cases with a known DMAX go through variant; the others record what the
// library gives.
void ambient_dmax(SetBuilder &set)
{
    const auto cal = fixtures::dmax_calibration();
    const auto cfg = fixtures::dmax_config();
    const Hist h = dmax_histogram();
    // Fills the DMAX result argument on entry. None of the pinned results is -1, so a result left
    // unwritten fails its check.
    const int16_t unset = -1;
    // A DMAX request and the DMAX it must give.
    auto variant = [&](const std::string &what, TARNEK_dmax_calibration_data c, TARNEK_dmax_config g, Hist hist,
                       int16_t dmax, uint16_t reflectance = 17) {
        // The vector is added before its result is checked. The result is read back by argument
        // name, so the name here has to match the export's table entry.
        const Output out =
            set.call("TARNEK_hist_ambient_dmax", what, Args().u16(reflectance).rec(c).rec(g).rec(hist).i16(unset));
        expect(out.record<int16_t>("dmax_mm") == dmax, what);
    };
    const struct {
        uint16_t reflectance;
        int16_t dmax;
    } example[] = {{17, 396}, {5, 214}, {88, 901}};
    // The text is built from the same row that is checked, so the description and the expected
    // value cannot drift apart.
    for (const auto &e : example) {
        variant("the worked example, reflectance " + std::to_string(e.reflectance) + ": " + std::to_string(e.dmax) +
                    " mm",
                cal, cfg, h, e.dmax, e.reflectance);
    }
    // The unchanged example gives 396 mm; using fewer SPADs brings the distance down.
    auto limited = cfg;
    limited.ambient_rate_limit = 10;
    variant("ambient rate limit 10: 4384 SPADs used, 285 mm", cal, limited, h, 285);
    auto floor = cfg;
    floor.min_total_events = 100;
    variant("min_total_events 100: the shortfall term wins, 342 mm", cal, floor, h, 342);
    // -25893 is the 16-bit reading of 39643, since 39643 - 65536 = -25893. The wrap is the pinned
    // answer, so a clamp at 32767 would fail here.
    auto far = cal;
    far.ref_distance_mm = 60000;
    variant("reference at 60 m: both estimates pass 32767, -25893 mm", far, cfg, h, -25893);
    auto no_cal = cal;
    no_cal.ref_spad_count = 0;
    variant("no calibration: 0", no_cal, cfg, h, 0);
    auto no_reflectance = cal;
    no_reflectance.ref_reflectance = 0;
    variant("reference reflectance 0: no expected signal, 0", no_reflectance, cfg, h, 0);
    // dark is used twice: here with the normal thresholds, and below with all sigmas and minimum
    // events at 0. The zero divisor needs both, as an ambient above 0 would keep some noise in the
    // calculation.
    Hist dark = h;
    dark.ambient_per_bin = 0;
    set.call("TARNEK_hist_ambient_dmax", "no ambient: no SPAD limit, the threshold is min_total_events",
             Args().u16(17).rec(cal).rec(cfg).rec(dark).i16(unset));
    auto no_noise = cfg;
    no_noise.signal_noise_sigma = 0;
    no_noise.signal_threshold_sigma = 0;
    no_noise.min_total_events = 0;
    no_noise.min_pulse_events = 0;
    variant("no noise and no thresholds: zero divisors, 0", cal, no_noise, dark, 0);
    Hist no_clock = h;
    no_clock.oscillator_frequency = 0;
    variant("zero oscillator frequency: 0", cal, cfg, no_clock, 0);
    Hist no_periods = h;
    no_periods.periods_elapsed = 0;
    variant("zero periods: 0", cal, cfg, no_periods, 0);
    // A SPAD count of 1 is the smallest divisor that is not zero, so together with the largest
    // rates it pushes the values per SPAD as high as they go.
    auto largest = cal;
    largest.ref_signal_rate = 0xFFFF;
    largest.signal_scale = 0xFFFF;
    largest.ref_spad_count = 1;
    Hist bright = h;
    bright.ambient_per_bin = 0x7FFFFFFF;
    bright.spad_count = 1;
    set.call("TARNEK_hist_ambient_dmax", "largest rates and ambient: the 24-bit limits, 64-bit products",
             Args().u16(0xFFFF).rec(largest).rec(cfg).rec(bright).i16(unset));

    TARNEK_dmax_work work = zeroed<TARNEK_dmax_work>();
    // Marker values in the two fields that the vector without calibration has to hand back. The
    // same record goes into both calls, so comparing the outputs shows which path writes them.
    work.bin_duration = 0xABCD;
    work.configured_spad_count = 0x1234;
    set.call("TARNEK_FCTN_00001", "the worked example's intermediate values",
             Args().u16(17).rec(cal).rec(cfg).rec(h).rec(work).i16(unset));
    set.call("TARNEK_FCTN_00001", "no calibration: the duration and SPAD count of the record are kept",
             Args().u16(17).rec(no_cal).rec(cfg).rec(h).rec(work).i16(unset));
    set.call("TARNEK_FCTN_00002", "the worked example's single-bin estimate",
             Args().u32(9040).u32(5480).u32(600).u32(32));
    // Against the vector above, the first and last arguments become 0 while the two in the middle
    // keep their worked values, so the zero divisor comes from those two alone.
    set.call("TARNEK_FCTN_00002", "no threshold and no noise: zero divisor, 0", Args().u32(0).u32(5480).u32(600).u32(0));
    set.call("TARNEK_FCTN_00002", "largest operands: 32-bit sums and products wrap",
             Args().u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(0xFFFFFFFF));
}

// The vectors go from the small steps to the whole: merging repeated groups, the shift between two
// phases, the rate of a region, the expected bins, the subtraction, the one-shot correction and
// last the alignment. measured stays as it is, and the cases edit copies of it.
void correction_steps(SetBuilder &set)
{
    const Hist measured = fixtures::measured_histogram();
    Hist distinct = measured;
    const uint8_t codes_distinct[] = {0, 1, 2, 3, 4, 5};
    std::memcpy(distinct.group_code, codes_distinct, sizeof codes_distinct);
    set.call("TARNEK_FCTN_00039", "six different codes: the measured histogram itself",
             Args().rec(distinct).rec(zeroed<Hist>()));
    // Entries 0 to 2 come back as entries 3 to 5. With four bins to an entry, bin 4 pairs with bin
    // 16, twelve bins later, and bin 5 with bin 17.
    Hist repeated = measured;
    const uint8_t codes_repeated[] = {7, 0, 1, 7, 0, 1};
    std::memcpy(repeated.group_code, codes_repeated, sizeof codes_repeated);
    repeated.bin_data[4] = 2;
    repeated.bin_data[16] = 3;   // 2 + 3 over two repeats: 3
    // The two means agree with adding half the divisor and then truncating toward zero: (5 + 1) /
    // 2 = 3, but (-5 + 1) / 2 = -2. Halves thus go up for both signs, and a rounding away from
    // zero would give -3.
    repeated.bin_data[5] = -2;
    repeated.bin_data[17] = -3;  // -5 over two repeats: -2
    set.call("TARNEK_FCTN_00039", "codes 7, 0, 1, 7, 0, 1: three groups, rounded means 5 / 2 = 3, -5 / 2 = -2",
             Args().rec(repeated).rec(zeroed<Hist>()));
    Hist ambient_last = measured;
    const uint8_t codes_late[] = {0, 0, 0, 15, 16, 16};
    std::memcpy(ambient_last.group_code, codes_late, sizeof codes_late);
    set.call("TARNEK_FCTN_00039", "codes 0, 0, 0, 15 and two empty slots: three repeats, ambient seen",
             Args().rec(ambient_last).rec(zeroed<Hist>()));

    Hist other = measured;
    // The first entry names the pair type, from which the list's element type is deduced; the
    // other braces convert to it. A bin is 2048 phase units. The stated shifts agree with
    // (difference - 1024) / 2048 truncated toward zero: 4096 gives 3072 / 2048 = 1, and -3072
    // gives -4096 / 2048 = -2.
    for (const auto &shift : {std::pair<int, const char *>{0, "equal phases: 0"},
                              {2048, "reference one bin above: still 0"},
                              {4096, "reference two bins above: 1"},
                              {-3072, "reference one and a half bins below: -2"}}) {
        Hist ref = measured;
        // The base of 5000 keeps the lowest phase at 5000 - 3072 = 1928, so the cast to uint16_t
        // changes no value.
        ref.zero_distance_phase = static_cast<uint16_t>(5000 + shift.first);
        other.zero_distance_phase = 5000;
        set.call("TARNEK_FCTN_00038", shift.second, Args().rec(ref).rec(other));
    }
    Hist beyond = measured;
    // 20 bins of 2048 make a period of 40960, so 45000 becomes 4040 before the phases are
    // compared.
    beyond.zero_distance_phase = 45000;  // above the 20-bin period
    set.call("TARNEK_FCTN_00038", "the other phase past the period is reduced first", Args().rec(measured).rec(beyond));

    // Marks the rate result as unwritten; the pinned rates 4000, 4001 and 0 all differ from it.
    const int32_t unset = static_cast<int32_t>(0xEEEEEEEE);
    const auto rate = [](const Output &out) { return out.record<int32_t>("xtalk_rate"); };
    expect(rate(set.call("TARNEK_FCTN_00040", "gradients 0: four times the offset",
                         Args().u32(1000).i16(0).i16(0).i8(0).i8(0).u16(0xFFFF).u8(136).u8(0x33).i32(unset))) == 4000,
           "rate of a flat plane");
    // SPAD 199 is the array centre, so the gradients 7 and -3 act on both sides of it and all but
    // cancel: 4 * 1000 + 1 = 4001.
    expect(rate(set.call("TARNEK_FCTN_00040", "a region centred on the array: four times the offset plus one",
                         Args().u32(1000).i16(7).i16(-3).i8(0).i8(0).u16(0).u8(199).u8(0xFF).i32(unset))) == 4001,
           "rate of a centred region");
    // The two extreme gradients outweigh an offset of 10. The negative plane is held at 0 and does
    // not come out as a negative rate.
    expect(rate(set.call("TARNEK_FCTN_00040", "a plane below zero over the region: 0",
                         Args().u32(10).i16(-32767).i16(32767).i8(0).i8(0).u16(0).u8(0).u8(0x00).i32(unset))) == 0,
           "rate of a negative plane");
    set.call("TARNEK_FCTN_00040", "offsets moving the region off the array, largest offset",
             Args().u32(0xFFFFFFFF).i16(32767).i16(32767).i8(127).i8(-128).u16(0).u8(255).u8(0xF0).i32(unset));

    const Shape shape = fixtures::xtalk_argument().shape;
    // The record is handed in with its bin count set, because a fully zeroed one would describe a
    // histogram without bins.
    Hist expected = zeroed<Hist>();
    expected.bin_count = 12;
    set.call("TARNEK_FCTN_00041", "the fixtures' shape scaled to a rate of 20000",
             Args().rec(measured).rec(shape).u32(20000).rec(expected));
    set.call("TARNEK_FCTN_00041", "rate 0: every expected bin 0", Args().rec(measured).rec(shape).u32(0).rec(expected));
    // Duration, SPAD count and rate are all at their largest, which takes the event count past 32
    // bits.
    Hist long_measure = measured;
    long_measure.measurement_duration = 0xFFFFFFFF;
    long_measure.spad_count = 0xFFFF;
    Shape full = shape;
    full.bin_data[0] = 0xFFFFFFFF;
    set.call("TARNEK_FCTN_00041", "an event count past 32 bits saturates; a shape entry of 0xFFFFFFFF",
             Args().rec(long_measure).rec(full).u32(0xFFFFFFFF).rec(expected));

    // Twelve bins rising from 40 to 150, all different, so a bin that lands in the wrong place is
    // visible. The alignment cases further down use the same record.
    Hist xtalk = zeroed<Hist>();
    xtalk.bin_count = 12;
    for (int i = 0; i < 12; ++i) {
        xtalk.bin_data[i] = 40 + 10 * i;
    }
    set.call("TARNEK_FCTN_00055", "subtraction from bin 4, bins stop at 0", Args().rec(measured).rec(xtalk).u8(4));
    set.call("TARNEK_FCTN_00055", "start at the crosstalk bin count: nothing changes",
             Args().rec(measured).rec(xtalk).u8(12));

    TARNEK_xtalk_plane_params plane = zeroed<TARNEK_xtalk_plane_params>();
    plane.plane_offset = 5000;
    plane.x_gradient = 12;
    plane.y_gradient = -7;
    TARNEK_roi_params roi = zeroed<TARNEK_roi_params>();
    roi.roi_centre_spad = 136;
    roi.roi_size = 0x33;
    Hist prepared = zeroed<Hist>();
    // A direct library call like this one prepares an input and adds no vector. Here it gives the
    // last record of the one-shot correction the same bin count as the shape.
    TARNEK_init_histogram_bin_data_struct(0, shape.bin_count, &prepared);
    Hist with_xtalk = measured;
    add_crosstalk_return(with_xtalk);
    set.call("TARNEK_FCTN_00054", "one-shot correction after the ambient group",
             Args().rec(plane).rec(roi).rec(shape).rec(with_xtalk).rec(zeroed<Hist>()).rec(prepared));

    // The alignment and subtraction itself, on both sides of the shift rule.
    Hist target = measured;
    // The removal lowers the bin count, so 24 is set again after it. Period code 11 also stands
    // for 24 bins, so the histogram spans exactly one period and a shifted bin can wrap round its
    // end.
    TARNEK_hist_remove_ambient_bins(&target);
    target.bin_count = 24;
    target.vcsel_period = 11;  // 24 bins
    for (const auto &shift : {std::pair<int, const char *>{0, "equal zero distance phases: bin i from bin i"},
                              {-1024, "crosstalk half a bin later: shift -1, ref bin 0 onto bin 23"},
                              {3072, "crosstalk one and a half bins earlier: shift 1"}}) {
        // Subtracting makes shift.first the target phase minus the crosstalk phase: -1024 puts the
        // crosstalk at 9024, half a bin after 8000.
        Hist ref = xtalk;
        ref.zero_distance_phase = static_cast<uint16_t>(8000 - shift.first);
        target.zero_distance_phase = 8000;
        const Hist aligned = set.call("TARNEK_FCTN_00004", shift.second, Args().rec(ref).rec(target).rec(zeroed<Hist>()))
                                 .record<Hist>("aligned");
        // The part before || lets the other two cases pass. For -1024 a shift of -1 takes bin 0 to
        // -1, which wraps to 23 in a 24-bin period.
        expect(shift.first != -1024 || aligned.bin_data[23] == ref.bin_data[0], shift.second);
    }
    Hist empty_ref = xtalk;
    empty_ref.bin_count = 0;
    set.call("TARNEK_FCTN_00004", "a crosstalk histogram of 0 bins: only the header is copied",
             Args().rec(empty_ref).rec(target).rec(zeroed<Hist>()));
}

Input calibration_input() { return fixtures::calibration_input(); }

// The whole calibration comes first, with one property changed per case, and then its steps one by
// one on the same input. before and plane are zeroed records for the calls to fill in.
void calibration(SetBuilder &set)
{
    const Input in = calibration_input();
    const Shape before = zeroed<Shape>();
    const TARNEK_xtalk_plane_model plane = zeroed<TARNEK_xtalk_plane_model>();
    set.call("TARNEK_xtalk_calibration_process_data", "the fixtures' calibration", Args().rec(in).rec(before).rec(plane));

    // Samples 0 and 1 give the x gradient, 2 and 3 the y gradient, and sample 4 the offset. The
    // default invalid of 0xFF equals none of the indices 0 to 4, so all five samples are then
    // valid.
    auto rates = [&](const std::string &what, const uint32_t (&r)[5], int16_t x_gradient, int16_t y_gradient,
                     uint32_t offset, uint8_t invalid = 0xFF) {
        Input i = in;
        for (int k = 0; k < 5; ++k) {
            i.samples[k].rate = r[k];
            i.samples[k].valid = k == invalid ? 0 : 1;
        }
        Shape kept;
        // Fills the shape with a pattern, so that a case which must leave it alone shows the same
        // bytes in its output.
        std::memset(&kept, 0x3C, sizeof kept);
        const auto model = set.call("TARNEK_xtalk_calibration_process_data", what, Args().rec(i).rec(kept).rec(plane))
                               .record<TARNEK_xtalk_plane_model>("plane");
        expect(model.x_gradient == x_gradient && model.y_gradient == y_gradient && model.plane_offset == offset, what);
    };
    // (800 - 0) / 8 = 100, (50 - 100) / 8 = -6.25 truncated to -6, and 1600 / 4 = 400.
    rates("rates 0, 800, 100, 50: gradients 100 and -6", {0, 800, 100, 50, 1600}, 100, -6, 400);
    // -262144 / 8 is -32768, one past the limit of -32767, and 300000 / 8 is 37500, held at 32767.
    // 0xFFFFB / 4 truncates to 0x3FFFE, one below the largest offset.
    rates("differences -262144 and 300000, offset rate 0xFFFFB: -32767, 32767 and 0x3FFFE",
          {262144, 0, 0, 300000, 0xFFFFB}, -32767, 32767, 0x3FFFE);
    // -262143 / 8 is -32767.875, which truncates to -32767 without needing the limit, and 0xFFFFC
    // / 4 is exactly 0x3FFFF.
    rates("difference -262143: -32767; offset rate 0xFFFFC: 0x3FFFF", {262143, 0, 5, 5, 0xFFFFC}, -32767, 0, 0x3FFFF);
    // A quarter of this rate would be 0x3FFFFFFF, so the limit cuts it to 0x3FFFF. The differences
    // of 1 between the samples vanish in the division by 8.
    rates("offset rate 0xFFFFFFFF: 0x3FFFF", {1, 2, 3, 4, 0xFFFFFFFF}, 0, 0, 0x3FFFF);
    // Sample 2 belongs to the y gradient, yet its loss clears the x gradient too. The offset needs
    // sample 4 alone and stays 1600 / 4 = 400.
    rates("sample 2 not valid: both gradients 0", {410, 380, 430, 395, 1600}, 0, 0, 400, 2);
    // The gradients survive without sample 4: (380 - 410) / 8 = -3.75 and (395 - 430) / 8 =
    // -4.375, truncated to -3 and -4.
    rates("sample 4 not valid: offset 0, the shape left as it was", {410, 380, 430, 395, 1600}, -3, -4, 0, 4);

    const struct {
        uint8_t start;
        uint8_t end;
        const char *what;
    } windows[] = {{5, 9, "window 5 to 9: no rotation"},
                   {18, 2, "window 18 to 2: rotated by one bin"},
                   {19, 2, "window 19 to 2: wraps without rotation"},
                   {7, 7, "window 7 to 7: rotated by 12"},
                   {25, 9, "window start 25 taken as 5"}};
    // A start above the end describes a window that runs past the last bin and goes on from bin 0.
    for (const auto &w : windows) {
        Input i = in;
        i.window_start_bin = w.start;
        i.window_end_bin = w.end;
        set.call("TARNEK_xtalk_calibration_process_data", w.what, Args().rec(i).rec(before).rec(plane));
    }
    // The count is the divisor when bins are turned into shape entries, so 0 needs an answer of
    // its own.
    Input zero_count = in;
    zero_count.samples[4].normalising_count = 0;
    set.call("TARNEK_xtalk_calibration_process_data", "normalising count 0: shape entries 0",
             Args().rec(zero_count).rec(before).rec(plane));
    Input exact = in;
    // Once the ambient of 20 is taken off, bin 7 equals the count. The ratio of 1 is stored as
    // 1024, which means 10 fractional bits.
    exact.samples[4].normalising_count = exact.histogram.bin_data[7] - 20;
    exact.histogram.ambient_per_bin = 20;
    set.call("TARNEK_xtalk_calibration_process_data", "a bin equal to the normalising count: 1024",
             Args().rec(exact).rec(before).rec(plane));

    // The steps, on the same input.
    Work work = zeroed<Work>();
    const int16_t gradient_unset = 0x7EEE;
    set.call("TARNEK_FCTN_00047", "sample rates and gradients of the fixtures",
             Args().rec(in).rec(work).i16(gradient_unset).i16(gradient_unset));
    set.call("TARNEK_FCTN_00048", "plane offset of the fixtures' sample 4",
             Args().rec(in.samples[4]).rec(work).u32(0xEEEEEEEE));
    TARNEK_xtalk_rate_sample invalid = in.samples[4];
    invalid.valid = 0;
    set.call("TARNEK_FCTN_00048", "sample 4 not valid: offset and offset rate 0",
             Args().rec(invalid).rec(work).u32(0xEEEEEEEE));
    Hist h = in.histogram;
    h.ambient_per_bin = 20;
    set.call("TARNEK_FCTN_00049", "histogram into shape, window 0 to 11",
             Args().rec(h).rec(work).rec(in.samples[4]).u8(0).u8(11).rec(before));
    set.call("TARNEK_FCTN_00037", "subtract 20 from every bin, below 0 allowed", Args().rec(h).i32(20));
    // Written as a subtraction because 2147483648 does not fit in a 32-bit int, so the plain
    // literal would have a wider type. Subtracting this value from a bin of 0 or more leaves the
    // int32_t range.
    set.call("TARNEK_FCTN_00037", "subtract the most negative value: wraps", Args().rec(h).i32(-2147483647 - 1));
    // The thresholds agree with the factor times the integer square root of the ambient: the root
    // of 20 is 4 and 6 * 4 = 24, while an ambient taken as 1 gives 6 * 1 = 6.
    for (const auto &t : {std::pair<int32_t, const char *>{20, "factor 6 on ambient 20: 24"},
                          {0, "ambient 0 taken as 1: 6"},
                          {-50, "negative ambient taken as 1: 6"}}) {
        const int32_t threshold = set.call("TARNEK_FCTN_00051", t.second, Args().u8(6).i32(t.first).i32(0x7EEEEEEE))
                                      .record<int32_t>("threshold");
        expect(threshold == (t.first == 20 ? 24 : 6), t.second);
    }
    set.call("TARNEK_FCTN_00051", "factor 255 on the largest ambient", Args().u8(255).i32(0x7FFFFFFF).i32(0));
    // The steps build on each other: subtract the ambient, apply threshold and window, then form
    // the shape. The direct calls here and below bring a histogram to the state the next step
    // starts from.
    Hist subtracted = h;
    TARNEK_FCTN_00037(&subtracted, 20);
    set.call("TARNEK_FCTN_00052", "threshold 24, window 18 to 2: rotation and window",
             Args().rec(subtracted).i32(24).u8(18).u8(2));
    // The threshold is read from bin 6 itself, so the equal case holds whatever counts the fixture
    // contains.
    set.call("TARNEK_FCTN_00052", "a bin equal to the threshold keeps its value",
             Args().rec(subtracted).i32(subtracted.bin_data[6]).u8(0).u8(15));
    Hist processed = subtracted;
    TARNEK_FCTN_00052(&processed, 24, 0, 11);
    set.call("TARNEK_FCTN_00053", "the shape of a processed histogram",
             Args().rec(processed).rec(in.samples[4]).rec(work).rec(before));
}

void dual_reflectance(SetBuilder &set)
{
    const Dual d = fixtures::dual_reflectance_histograms();
    // The samples area goes in filled with 0x77, so bytes that the export does not write can be
    // seen in the output. The corpus vector of this export passes an area of the same 176 bytes.
    uint8_t area[176];
    std::memset(area, 0x77, sizeof area);
    // Direction 2 shows that the value is compared with 1 and not just tested for being non-zero.
    for (const auto &dir : {std::pair<uint8_t, const char *>{1, "direction 1: set A holds the samples"},
                            {0, "direction 0: set B holds the samples"},
                            {2, "direction 2: as 0, set B"}}) {
        set.call("TARNEK_generate_dual_reflectance_xtalk_samples", dir.second,
                 Args().rec(d).u16(0x1234).u8(dir.first).bytes(area, sizeof area));
    }
    // same makes both sides of each pair equal, so their difference has to cancel. uneven gives
    // each pair its own bin count and phase: pair 2 has 12 + 2 = 14 bins in B and a phase of 1000
    // + 2 * 2500 = 6000 in A.
    Dual same = d;
    Dual uneven = d;
    for (int k = 0; k < TARNEK_DUAL_PAIRS; ++k) {
        same.histograms_b[k] = same.histograms_a[k];
        uneven.histograms_b[k].bin_count = static_cast<uint8_t>(12 + k);
        uneven.histograms_a[k].zero_distance_phase = static_cast<uint16_t>(1000 + 2500 * k);
    }
    // Direction 1 leaves the samples in set A, which is why the check below reads histograms_a.
    const Dual zeros = set.call("TARNEK_generate_dual_reflectance_xtalk_samples", "identical pairs: the changed bins become 0",
                                Args().rec(same).u16(0).u8(1).bytes(area, sizeof area))
                           .record<Dual>("histograms");
    // Goes by the bin count that each returned histogram carries; entries past it are not checked.
    for (int k = 0; k < TARNEK_DUAL_PAIRS; ++k) {
        for (int i = 0; i < zeros.histograms_a[k].bin_count; ++i) {
            expect(zeros.histograms_a[k].bin_data[i] == 0, "identical pairs subtract to 0");
        }
    }
    set.call("TARNEK_generate_dual_reflectance_xtalk_samples",
             "different bin counts and phases: fewer bins subtracted, shifted, negatives kept",
             Args().rec(uneven).u16(0).u8(0).bytes(area, sizeof area));
    // The two flags are the ambient removal and the direction. This vector and the next use 1, 1
    // and 0, 0, so both values of each flag occur.
    set.call("TARNEK_FCTN_00050", "one pair with the ambient removed, A minus B",
             Args().rec(d.histograms_a[2]).rec(d.histograms_b[2]).u8(1).u8(1));
    set.call("TARNEK_FCTN_00050", "one pair without ambient removal, B minus A",
             Args().rec(d.histograms_a[2]).rec(d.histograms_b[2]).u8(0).u8(0));
}

}  // namespace

// A failed check in one group ends the generator, so the groups after it do not run.
void add_dmax_and_xtalk_vectors(SetBuilder &set)
{
    ambient_dmax(set);
    correction_steps(set);
    calibration(set);
    dual_reflectance(set);
}

}  // namespace tarnek::conformance::generator
