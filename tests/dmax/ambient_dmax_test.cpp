// Ambient DMAX: the worked reference measurement and its variants, unavailable inputs, wrap-around, and
// the values of all reflectances kept from one computation for the next.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <set>

#include "dmax/ambient_dmax.h"
#include "support/records.h"

using tarnek::testing::differing_bytes;
using tarnek::testing::fill_bytes;
using tarnek::testing::same_bytes;
using tarnek::dmax::DmaxSet;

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

// Every rounding point of the DMAX at a half (rounded up) and just below or beside it (rounded down), each
// seen in the intermediate value it rounds, from the worked example with a few inputs changed.
TEST(AmbientDmax, RoundingPointsAtTheirHalves)
{
    struct {
        const char *point;
        uint16_t reflectance;
        void (*change)(DmaxInputs &);
        uint32_t (*value)(const DmaxRun &);
        uint32_t want;
    } const cases[] = {
        // Reference rate per SPAD: 256000 over 4096 SPADs is 62.5, 63 x 16; over 2 SPADs nothing is left over.
        {"reference rate at a half", 17,
         [](DmaxInputs &in) { in.cal.ref_signal_rate = 1; in.cal.ref_spad_count = 4096; },
         [](const DmaxRun &r) { return r.work.ref_rate_per_spad; }, 1008},
        {"reference rate, even", 17,
         [](DmaxInputs &in) { in.cal.ref_signal_rate = 1; in.cal.ref_spad_count = 2; },
         [](const DmaxRun &r) { return r.work.ref_rate_per_spad; }, 2048000},
        // SPAD limit: 16 x 4096000 over an ambient of 10091 per SPAD leaves 5046, (10091 + 1) / 2: up.
        {"SPAD limit, odd divisor, up", 17,
         [](DmaxInputs &in) { in.hist.ambient_per_bin = 54; in.cfg.ambient_rate_limit = 16; },
         [](const DmaxRun &r) { return uint32_t{r.work.spad_count_used}; }, 6495},
        // 146 x 4096000 over 14762 leaves 7380, one short of the half: down.
        {"SPAD limit, below a half", 17,
         [](DmaxInputs &in) {
             in.hist.ambient_per_bin = 79;
             in.cfg.ambient_rate_limit = 146;
             in.cfg.dmax_spad_count = 65535;
         },
         [](const DmaxRun &r) { return uint32_t{r.work.spad_count_used}; }, 40510},
        // Ambient of one bin: 32 SPADs x 2048 x 3996 is 999 x 2^18, which rounds to 500 events, which
        // round to 1.
        {"ambient events at both halves", 17,
         [](DmaxInputs &in) {
             in.hist.oscillator_frequency = 16384;
             in.hist.periods_elapsed = 255;
             in.hist.spad_count = 64000;
             in.hist.ambient_per_bin = 999;
             in.cfg.dmax_spad_count = 32;
             in.cfg.ambient_rate_limit = 65535;
         },
         [](const DmaxRun &r) { return r.work.bin_ambient_events; }, 1},
        // 50515 x 32581 x 97 is 304499 x 2^19 + 2^18 - 1, one short of both halves: 304499 events, 304 after
        // the thousandths.
        {"ambient events below both halves", 17,
         [](DmaxInputs &in) {
             in.hist.oscillator_frequency = 16478;
             in.hist.periods_elapsed = 4095;
             in.hist.ambient_per_bin = 62;
             in.cfg.dmax_spad_count = 50515;
             in.cfg.ambient_rate_limit = 65535;
         },
         [](const DmaxRun &r) { return r.work.bin_ambient_events; }, 304},
        // Target signal with a reference reflectance of 1 (divisor 256): the scaled signal is exactly 128
        // past a multiple of 256 and rounds to 4218507500, which rounds up again.
        {"target signal at both halves", 49248,
         [](DmaxInputs &in) {
             in.cfg.dmax_spad_count = 10244;
             in.cfg.ambient_rate_limit = 65535;
             in.cal.ref_reflectance = 1;
             in.cal.signal_scale = 4;
         },
         [](const DmaxRun &r) { return r.work.target_signal_events; }, 4218508},
        // 127 past a multiple of 256 rounds down to 2816685499, which rounds down again.
        {"target signal below both halves", 1277,
         [](DmaxInputs &in) {
             in.cfg.dmax_spad_count = 10244;
             in.cfg.ambient_rate_limit = 65535;
             in.cal.ref_reflectance = 1;
             in.cal.signal_scale = 103;
         },
         [](const DmaxRun &r) { return r.work.target_signal_events; }, 2816685},
        // One target event over a pulse width of 8 sixteenths rounds up to 16, of 7 down to 0: the pulse
        // distance is (353 + 600 x isqrt(16)) / 706, or 353 / 706.
        {"pulse signal at a half", 1,
         [](DmaxInputs &in) { in.cal.ref_reflectance = 21; in.cal.signal_scale = 1; in.hist.pulse_width = 8; },
         [](const DmaxRun &r) { return uint32_t(uint16_t(r.work.dmax_pulse)); }, 3},
        {"pulse signal below a half", 1,
         [](DmaxInputs &in) { in.cal.ref_reflectance = 21; in.cal.signal_scale = 1; in.hist.pulse_width = 7; },
         [](const DmaxRun &r) { return uint32_t(uint16_t(r.work.dmax_pulse)); }, 0},
        // Without ambient a minimum total of 1 event still asks for 1 << 8 above the noise: r = 45 + 32,
        // (77 + 600 x 296) / 154; without that term r would be 64 and the distance 1388.
        {"shortfall of one event", 17,
         [](DmaxInputs &in) {
             in.hist.ambient_per_bin = 0;
             in.cfg.ambient_rate_limit = 0;
             in.cfg.min_total_events = 1;
         },
         [](const DmaxRun &r) { return uint32_t(uint16_t(r.work.dmax_bin)); }, 1153},
    };
    for (const auto &c : cases) {
        DmaxInputs in = worked_example();
        c.change(in);
        const DmaxRun r = run(c.reflectance, in);
        EXPECT_EQ(r.status, 0) << c.point;
        EXPECT_EQ(c.value(r), c.want) << c.point;
    }
}

TEST(DistanceFormula, RoundsHalfUpAndGivesZeroForAZeroRoot)
{
    // r = isqrt(4) + 2 = 4, f = isqrt(16) = 4: (4 + 10 * 4) / 8 = 5.
    EXPECT_EQ(TARNEK_FCTN_00002(0, 1, 10, 2), 5u);
    EXPECT_EQ(TARNEK_FCTN_00002(0, 5480, 600, 0), 0u);
    // r = isqrt(1) + 1 = 2, f = isqrt(32) = 5: 2 x 5 / 4 is 2.5 and rounds up; 1 x 5 / 4 is 1.25.
    EXPECT_EQ(TARNEK_FCTN_00002(0, 2, 2, 1), 3u);
    EXPECT_EQ(TARNEK_FCTN_00002(0, 2, 1, 1), 1u);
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

// The worked example with the five reflectances of the configuration set.
DmaxInputs reference_measurement()
{
    DmaxInputs in = worked_example();
    const uint16_t reflectances[TARNEK_DMAX_REFLECTANCES] = {5, 17, 30, 50, 88};
    std::memcpy(in.cfg.dmax_reflectance, reflectances, sizeof reflectances);
    return in;
}

// The five computations one after the other, each reading its reflectance when it starts.
int8_t one_by_one(const TARNEK_dmax_calibration_data *cal, const TARNEK_dmax_config *cfg,
                  const TARNEK_histogram_bin_data *hist, TARNEK_dmax_work *work, int16_t *dmax)
{
    for (uint32_t k = 0; k < TARNEK_DMAX_REFLECTANCES; ++k) {
        const int8_t status = TARNEK_FCTN_00001(cfg->dmax_reflectance[k], cal, cfg, hist, work, &dmax[k]);
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

struct Outcome {
    int8_t status;
    int16_t dmax[TARNEK_DMAX_REFLECTANCES];
    TARNEK_dmax_work work;
};

TEST(DmaxOfReflectances, KeptValuesEqualTheComputedOnes)
{
    DmaxInputs in = reference_measurement();
    DmaxSet set{};
    Outcome kept{};
    Outcome again{};
    for (int call = 0; call < 3; ++call) {
        kept.status =
            tarnek::dmax::ambient_dmax_of_reflectances(&in.cal, &in.cfg, &in.hist, &kept.work, kept.dmax, &set);
        again.status = one_by_one(&in.cal, &in.cfg, &in.hist, &again.work, again.dmax);
        ASSERT_EQ(kept.status, again.status);
        EXPECT_TRUE(same_bytes(kept.dmax, again.dmax)) << "call " << call;
        EXPECT_TRUE(same_bytes(kept.work, again.work)) << "call " << call;
        EXPECT_EQ(set.held, 1);
    }
    EXPECT_EQ(kept.dmax[1], 396);
}

// Every byte of the inputs changed between two computations, one at a time: the second computation is
// always that of the inputs as they are, whether the byte is read or not.
TEST(DmaxOfReflectances, AnyChangedByteOfTheInputsIsSeen)
{
    std::mt19937 engine(3);
    const DmaxInputs base = reference_measurement();
    for (size_t at = 0; at < sizeof(DmaxInputs); ++at) {
        DmaxInputs in = base;
        DmaxSet set{};
        Outcome kept{};
        tarnek::dmax::ambient_dmax_of_reflectances(&in.cal, &in.cfg, &in.hist, &kept.work, kept.dmax, &set);
        reinterpret_cast<uint8_t *>(&in)[at] ^= static_cast<uint8_t>(1u + engine() % 255u);
        Outcome again{};
        kept.status =
            tarnek::dmax::ambient_dmax_of_reflectances(&in.cal, &in.cfg, &in.hist, &kept.work, kept.dmax, &set);
        again.status = one_by_one(&in.cal, &in.cfg, &in.hist, &again.work, again.dmax);
        ASSERT_EQ(kept.status, again.status);
        ASSERT_TRUE(same_bytes(kept.dmax, again.dmax)) << "byte " << at;
    }
}

// The outputs laid over the calibration and the configuration: each written value changes what the
// next computation reads. Two calls with a kept set leave the same bytes as computing twice.
TEST(DmaxOfReflectances, OutputsOverTheirOwnInputs)
{
    std::mt19937 engine(4);
    const DmaxInputs base = reference_measurement();
    constexpr size_t kArea = 96;
    for (size_t cal_at = 0; cal_at + sizeof(TARNEK_dmax_calibration_data) <= kArea; cal_at += 2) {
        for (size_t out_at = 0; out_at + sizeof(int16_t) * TARNEK_DMAX_REFLECTANCES <= kArea; out_at += 2) {
            const size_t cfg_at = 4 * (engine() % ((kArea - sizeof(TARNEK_dmax_config)) / 4 + 1));
            alignas(8) uint8_t kept_area[kArea];
            for (uint8_t &b : kept_area) {
                b = static_cast<uint8_t>(engine());
            }
            std::memcpy(kept_area + cfg_at, &base.cfg, sizeof base.cfg);
            std::memcpy(kept_area + cal_at, &base.cal, sizeof base.cal);
            alignas(8) uint8_t again_area[kArea];
            std::memcpy(again_area, kept_area, kArea);
            DmaxSet set{};
            TARNEK_dmax_work kept_work{};
            TARNEK_dmax_work again_work{};
            for (int call = 0; call < 2; ++call) {
                const auto at = [](uint8_t *area, size_t offset) { return area + offset; };
                const int8_t kept = tarnek::dmax::ambient_dmax_of_reflectances(
                    reinterpret_cast<const TARNEK_dmax_calibration_data *>(at(kept_area, cal_at)),
                    reinterpret_cast<const TARNEK_dmax_config *>(at(kept_area, cfg_at)), &base.hist, &kept_work,
                    *reinterpret_cast<int16_t(*)[TARNEK_DMAX_REFLECTANCES]>(at(kept_area, out_at)), &set);
                const int8_t again = one_by_one(
                    reinterpret_cast<const TARNEK_dmax_calibration_data *>(at(again_area, cal_at)),
                    reinterpret_cast<const TARNEK_dmax_config *>(at(again_area, cfg_at)), &base.hist, &again_work,
                    reinterpret_cast<int16_t *>(at(again_area, out_at)));
                ASSERT_EQ(kept, again);
                ASSERT_EQ(std::memcmp(kept_area, again_area, kArea), 0)
                    << "calibration at " << cal_at << ", configuration at " << cfg_at << ", outputs at " << out_at
                    << ", call " << call;
            }
        }
    }
}

// Random calibrations, configurations and histograms, the records apart: the part the reflectances share is
// computed once, and every value and the working record are those of five computations one by one.
TEST(DmaxOfReflectances, RandomInputsGiveTheValuesOfFiveComputations)
{
    std::mt19937 engine(5);
    for (int round = 0; round < 20000; ++round) {
        DmaxInputs in = reference_measurement();
        auto *bytes = reinterpret_cast<uint8_t *>(&in);
        // Every byte anew, or a few bytes of the reference measurement changed.
        const int changes = round % 2 == 0 ? int(sizeof in) : 1 + int(engine() % 6);
        for (int c = 0; c < changes; ++c) {
            bytes[round % 2 == 0 ? c : engine() % sizeof in] = static_cast<uint8_t>(engine());
        }
        Outcome kept{};
        Outcome again{};
        std::memset(&kept.work, 0x5A, sizeof kept.work);
        std::memset(&again.work, 0x5A, sizeof again.work);
        kept.status =
            tarnek::dmax::ambient_dmax_of_reflectances(&in.cal, &in.cfg, &in.hist, &kept.work, kept.dmax, nullptr);
        again.status = one_by_one(&in.cal, &in.cfg, &in.hist, &again.work, again.dmax);
        ASSERT_EQ(kept.status, again.status);
        ASSERT_TRUE(same_bytes(kept.dmax, again.dmax)) << "round " << round;
        ASSERT_TRUE(same_bytes(kept.work, again.work)) << "round " << round;
    }
}

TEST(DmaxOfReflectances, WithoutASetEveryCallComputes)
{
    DmaxInputs in = reference_measurement();
    Outcome kept{};
    Outcome again{};
    kept.status =
        tarnek::dmax::ambient_dmax_of_reflectances(&in.cal, &in.cfg, &in.hist, &kept.work, kept.dmax, nullptr);
    again.status = one_by_one(&in.cal, &in.cfg, &in.hist, &again.work, again.dmax);
    EXPECT_EQ(kept.status, again.status);
    EXPECT_TRUE(same_bytes(kept.dmax, again.dmax));
    EXPECT_TRUE(same_bytes(kept.work, again.work));
}

}  // namespace
