// Ambient DMAX: the worked reference measurement and its variants, unavailable inputs, wrap-around.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <set>

#include "support/records.h"

using tarnek::testing::differing_bytes;
using tarnek::testing::fill_bytes;

namespace {

struct DmaxInputs {
    TARNEK_dmax_calibration_data cal;
    TARNEK_dmax_config cfg;
    TARNEK_histogram_bin_data hist;
};

// The reference measurement of the worked example: a target of reflectance 17 at 600 mm.
DmaxInputs worked_example()
{
    DmaxInputs in;
    fill_bytes(in.cal, 0);
    fill_bytes(in.cfg, 0xA5);
    fill_bytes(in.hist, 0x5A);
    in.cal.ref_spad_count = 10240;
    in.cal.ref_signal_rate = 2560;
    in.cal.ref_distance_mm = 600;
    in.cal.ref_reflectance = 17;
    in.cal.signal_scale = 256;
    in.cfg.signal_noise_sigma = 32;
    in.cfg.signal_threshold_sigma = 80;
    in.cfg.min_total_events = 32;
    in.cfg.min_pulse_events = 100;
    in.cfg.dmax_spad_count = 10240;
    in.cfg.ambient_rate_limit = 2000;
    in.hist.oscillator_frequency = 48288;
    in.hist.periods_elapsed = 100;
    in.hist.ambient_per_bin = 50;
    in.hist.spad_count = 10240;
    in.hist.pulse_width = 48;
    return in;
}

struct DmaxRun {
    int8_t status;
    int16_t dmax;
    TARNEK_dmax_work work;
};

DmaxRun run(uint16_t reflectance, const DmaxInputs &in, uint8_t work_pattern = 0)
{
    DmaxRun r{};
    fill_bytes(r.work, work_pattern);
    r.dmax = 0x1234;
    r.status = TARNEK_FCTN_00001(reflectance, &in.cal, &in.cfg, &in.hist, &r.work, &r.dmax);
    return r;
}

TEST(AmbientDmax, WorkedExampleLeavesEveryIntermediateValue)
{
    const DmaxInputs in = worked_example();
    const DmaxRun r = run(17, in);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.work.bin_duration, 274u);
    EXPECT_EQ(r.work.configured_spad_count, 10240);
    EXPECT_EQ(r.work.ref_rate_per_spad, 1024000u);
    EXPECT_EQ(r.work.ambient_per_spad, 9343u);
    EXPECT_EQ(r.work.spad_count_used, 10240);
    EXPECT_EQ(r.work.bin_ambient_events, 50u);
    EXPECT_EQ(r.work.target_signal_events, 5480u);
    // The single-bin threshold term of the example is 9040, which the distance formula turns into 396.
    EXPECT_EQ(TARNEK_FCTN_00002(9040, 5480, 600, 32), 396u);
    EXPECT_EQ(r.work.dmax_bin, 396);
    EXPECT_EQ(r.work.dmax_pulse, 435);
    EXPECT_EQ(r.dmax, 396);
}

struct Variant {
    const char *name;
    uint16_t reflectance;
    void (*change)(DmaxInputs &);
    int16_t dmax;
    int16_t dmax_bin;  // 0: not given by the example
    int16_t dmax_pulse;
    uint16_t spad_count_used;
};

TEST(AmbientDmax, WorkedExampleVariants)
{
    const Variant variants[] = {
        {"reflectance 5", 5, [](DmaxInputs &) {}, 214, 214, 236, 10240},
        {"reflectance 88", 88, [](DmaxInputs &) {}, 901, 901, 991, 10240},
        {"ambient limit 10", 17, [](DmaxInputs &in) { in.cfg.ambient_rate_limit = 10; }, 285, 0, 0, 4384},
        {"min total 100", 17, [](DmaxInputs &in) { in.cfg.min_total_events = 100; }, 342, 342, 435, 10240},
        {"reference 60 m", 17, [](DmaxInputs &in) { in.cal.ref_distance_mm = 60000; }, -25893, 0, 0, 10240},
    };
    for (const Variant &v : variants) {
        SCOPED_TRACE(v.name);
        DmaxInputs in = worked_example();
        v.change(in);
        const DmaxRun r = run(v.reflectance, in);
        EXPECT_EQ(r.dmax, v.dmax);
        EXPECT_EQ(r.work.spad_count_used, v.spad_count_used);
        if (v.dmax_bin != 0) {
            EXPECT_EQ(r.work.dmax_bin, v.dmax_bin);
            EXPECT_EQ(r.work.dmax_pulse, v.dmax_pulse);
        }
    }
}

TEST(AmbientDmax, MinimumTotalOf100GivesAThresholdTermOf12800)
{
    DmaxInputs in = worked_example();
    in.cfg.min_total_events = 100;
    const DmaxRun r = run(17, in);
    EXPECT_EQ(r.work.bin_ambient_events, 50u);
    EXPECT_EQ(static_cast<uint32_t>(static_cast<uint16_t>(r.work.dmax_bin)),
              TARNEK_FCTN_00002(12800, r.work.target_signal_events, 600, 32));
}

TEST(AmbientDmax, EstimatesBeyond32767WrapNegativeAndTheSmallerSignedOneWins)
{
    DmaxInputs in = worked_example();
    in.cal.ref_distance_mm = 60000;
    const DmaxRun r = run(17, in);
    EXPECT_LT(r.work.dmax_bin, 0);
    EXPECT_LT(r.work.dmax_pulse, 0);
    EXPECT_EQ(r.dmax, r.work.dmax_bin < r.work.dmax_pulse ? r.work.dmax_bin : r.work.dmax_pulse);
}

TEST(AmbientDmax, UnavailableCalibrationOrTimingLeavesDurationAndSpadCountAsTheyWere)
{
    const struct {
        const char *name;
        void (*change)(DmaxInputs &);
    } cases[] = {
        {"no calibration", [](DmaxInputs &in) { in.cal.ref_spad_count = 0; }},
        {"no oscillator", [](DmaxInputs &in) { in.hist.oscillator_frequency = 0; }},
        {"no periods", [](DmaxInputs &in) { in.hist.periods_elapsed = 0; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DmaxInputs in = worked_example();
        c.change(in);
        const DmaxRun r = run(17, in, 0xC3);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.dmax, 0);
        TARNEK_dmax_work expected;
        fill_bytes(expected, 0xC3);
        expected.ref_rate_per_spad = 0;
        expected.ambient_per_spad = 0;
        expected.spad_count_used = 0;
        expected.bin_ambient_events = 0;
        expected.target_signal_events = 0;
        expected.dmax_pulse = 0;
        expected.dmax_bin = 0;
        EXPECT_TRUE(tarnek::testing::same_bytes(r.work, expected));
    }
}

TEST(AmbientDmax, OnlyTheNamedWorkFieldsAreWritten)
{
    const DmaxInputs in = worked_example();
    TARNEK_dmax_work before;
    fill_bytes(before, 0xEE);
    const DmaxRun r = run(17, in, 0xEE);
    const std::set<size_t> never_written = {4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 26, 27};
    for (size_t offset : differing_bytes(r.work, before)) {
        EXPECT_EQ(never_written.count(offset), 0u) << "byte " << offset;
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(&r.work);
    for (size_t offset : never_written) {
        EXPECT_EQ(bytes[offset], 0xEE) << "byte " << offset;
    }
}

TEST(AmbientDmax, ZeroReferenceReflectanceGivesNoSignalAndNoDistance)
{
    DmaxInputs in = worked_example();
    in.cal.ref_reflectance = 0;
    const DmaxRun r = run(17, in);
    EXPECT_EQ(r.work.target_signal_events, 0u);
    EXPECT_EQ(r.dmax, 0);
}

TEST(AmbientDmax, NoAmbientMeansNoSpadLimitAndTheMinimumTotalAsThreshold)
{
    DmaxInputs in = worked_example();
    in.hist.ambient_per_bin = 0;
    in.cfg.ambient_rate_limit = 0;
    const DmaxRun r = run(17, in);
    EXPECT_EQ(r.work.ambient_per_spad, 0u);
    EXPECT_EQ(r.work.spad_count_used, 10240);
    EXPECT_EQ(r.work.bin_ambient_events, 0u);
    EXPECT_EQ(static_cast<uint32_t>(static_cast<uint16_t>(r.work.dmax_bin)),
              TARNEK_FCTN_00002(32u << 8, r.work.target_signal_events, 600, 32));
}

TEST(AmbientDmax, EventCountsAreLimitedTo24Bits)
{
    DmaxInputs in = worked_example();
    in.cal.ref_signal_rate = 0xFFFF;
    in.cal.ref_spad_count = 1;
    in.cal.signal_scale = 0xFFFF;
    in.cal.ref_reflectance = 1;
    in.hist.ambient_per_bin = 0x7FFFFFFF;
    in.hist.spad_count = 1;
    in.cfg.dmax_spad_count = 0xFFFF;
    in.cfg.ambient_rate_limit = 0xFFFF;
    in.hist.periods_elapsed = 100000;
    const DmaxRun r = run(0xFFFF, in);
    EXPECT_EQ(r.work.bin_ambient_events, 0xFFFFFFu);
    EXPECT_EQ(r.work.target_signal_events, 0xFFFFFFu);
}

TEST(DistanceFormula, RoundsHalfUpAndGivesZeroForAZeroRoot)
{
    // r = isqrt(4) + 2 = 4, f = isqrt(16) = 4: (4 + 10 * 4) / 8 = 5.
    EXPECT_EQ(TARNEK_FCTN_00002(0, 1, 10, 2), 5u);
    EXPECT_EQ(TARNEK_FCTN_00002(0, 5480, 600, 0), 0u);
    // A root of 2^31 doubles to 0 in 32 bits.
    EXPECT_EQ(TARNEK_FCTN_00002(0, 5480, 600, 0x80000000u), 0u);
}

TEST(AmbientDmaxRequest, ClearsItsOwnWorkRecordAndLeavesTheInputs)
{
    const DmaxInputs in = worked_example();
    const DmaxInputs copy = in;
    int16_t dmax = -1;
    EXPECT_EQ(TARNEK_hist_ambient_dmax(5, &in.cal, &in.cfg, &in.hist, &dmax), 0);
    EXPECT_EQ(dmax, 214);
    EXPECT_TRUE(tarnek::testing::same_bytes(in.cal, copy.cal));
    EXPECT_TRUE(tarnek::testing::same_bytes(in.cfg, copy.cfg));
    EXPECT_TRUE(tarnek::testing::same_bytes(in.hist, copy.hist));
}

// Any bytes at all: status 0, no write outside the named fields (the sanitizer build checks the rest).
TEST(AmbientDmax, ArbitraryRecordsAreAbsorbed)
{
    std::mt19937 rng(17);
    for (int n = 0; n < 2000; ++n) {
        DmaxInputs in;
        auto *p = reinterpret_cast<uint8_t *>(&in);
        for (size_t i = 0; i < sizeof in; ++i) {
            p[i] = static_cast<uint8_t>(rng() & (n % 2 ? 0xFFu : 0x03u));
        }
        const DmaxInputs copy = in;
        int16_t dmax = 0;
        EXPECT_EQ(TARNEK_hist_ambient_dmax(static_cast<uint16_t>(rng()), &in.cal, &in.cfg, &in.hist, &dmax), 0);
        ASSERT_TRUE(tarnek::testing::same_bytes(in.hist, copy.hist));
    }
}

}  // namespace
