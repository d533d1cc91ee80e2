// The processing driver side by side with the driver composed of the exported steps, which zero-fills all
// its storage at once and computes every DMAX in both passes: records apart and records laid over one
// another anywhere in one area, as the slots of a request may lay them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <random>

#include "ranging/hist_process.h"
#include "scene.h"

using namespace tarnek::testing;

namespace {

// The driver written out with the exported steps, every storage record zero-filled at the start.
int8_t composed_driver(TARNEK_dmax_calibration_data *dmax_cal, TARNEK_dmax_config *dmax_cfg,
                       TARNEK_post_process_config *config, const TARNEK_histogram_bin_data *hist,
                       TARNEK_xtalk_argument *xtalk_arg, TARNEK_range_results *results)
{
    struct Storage {
        TARNEK_histogram_bin_data working;
        TARNEK_window_sums window_sums[3];
        TARNEK_gen2_candidates candidates;
        TARNEK_pulse_work_data pulse_work;
        TARNEK_bin_window_data bin_window;
        TARNEK_dmax_work dmax_work;
    };
    Storage s;
    std::memset(static_cast<void *>(&s), 0, sizeof s);
    TARNEK_FCTN_00039(hist, &s.working);
    TARNEK_histogram_bin_data &xtalk = xtalk_arg->histogram;
    TARNEK_init_histogram_bin_data_struct(0, xtalk_arg->shape.bin_count, &xtalk);
    TARNEK_copy_xtalk_bin_data_to_histogram_data_struct(&xtalk_arg->shape, &xtalk);
    if (config->xtalk_compensation_enable != 0) {
        int32_t rate = 0;
        TARNEK_FCTN_00040(config->xtalk_plane_offset, config->xtalk_plane_x_gradient, config->xtalk_plane_y_gradient,
                          0, 0, hist->spad_count, hist->roi_centre_spad, hist->roi_size, &rate);
        TARNEK_FCTN_00041(&s.working, &xtalk_arg->shape, static_cast<uint32_t>(rate), &xtalk);
    }
    tarnek::ranging::preset_xtalk_monitor(s.working, results->xtalk_monitor);
    int8_t status = 0;
    const uint8_t passes = config->xtalk_compensation_enable != 0 ? 2 : 1;
    for (uint8_t k = 0; k < passes; ++k) {
        config->xtalk_compensation_enable = k;
        if (status != 0) {
            continue;
        }
        switch (config->algo_generation) {
        case 4:
            status = TARNEK_FCTN_00033(dmax_cal, dmax_cfg, config, &s.working, &xtalk, &s.pulse_work, &s.bin_window,
                                       &s.dmax_work, results);
            break;
        case 3:
            status = TARNEK_FCTN_00017(dmax_cal, dmax_cfg, config, &s.working, &xtalk, &s.pulse_work, &s.dmax_work,
                                       results);
            break;
        case 2:
            status = TARNEK_FCTN_00003(config, &s.working, &xtalk, &s.window_sums[0], &s.window_sums[1],
                                       &s.window_sums[2], &s.candidates, results);
            break;
        default: status = TARNEK_STATUS_UNKNOWN_GENERATION; break;
        }
        if (k == 0 && status == 0) {
            tarnek::ranging::select_xtalk_monitor(*config, *results);
        }
    }
    config->xtalk_compensation_enable = static_cast<uint8_t>(passes - 1);
    return status;
}

// Where each record of a request lies in one area.
struct Layout {
    size_t dmax_cal, dmax_cfg, config, hist, xtalk, results;
};

constexpr size_t kArea = 1536;

template <typename T>
T *at(uint8_t *area, size_t offset)
{
    return reinterpret_cast<T *>(area + offset);
}

int8_t run(bool composed, uint8_t *area, const Layout &l)
{
    auto *cal = at<TARNEK_dmax_calibration_data>(area, l.dmax_cal);
    auto *cfg = at<TARNEK_dmax_config>(area, l.dmax_cfg);
    auto *config = at<TARNEK_post_process_config>(area, l.config);
    const auto *hist = at<const TARNEK_histogram_bin_data>(area, l.hist);
    auto *xtalk = at<TARNEK_xtalk_argument>(area, l.xtalk);
    auto *results = at<TARNEK_range_results>(area, l.results);
    return composed ? composed_driver(cal, cfg, config, hist, xtalk, results)
                    : TARNEK_hist_process_data(cal, cfg, config, hist, xtalk, results);
}

// Writes the records of a request into the area at the layout's places in the order given (argument
// order by default), so that where they overlap the later one shows.
void place(const Request &r, uint8_t *area, const Layout &l, const std::array<int, 6> &order = {0, 1, 2, 3, 4, 5})
{
    for (const int record : order) {
        switch (record) {
        case 0: std::memcpy(area + l.dmax_cal, &r.dmax_cal, sizeof r.dmax_cal); break;
        case 1: std::memcpy(area + l.dmax_cfg, &r.dmax_cfg, sizeof r.dmax_cfg); break;
        case 2: std::memcpy(area + l.config, &r.config, sizeof r.config); break;
        case 3: std::memcpy(area + l.hist, &r.hist, sizeof r.hist); break;
        case 4: std::memcpy(area + l.xtalk, &r.xtalk, sizeof r.xtalk); break;
        default: std::memcpy(area + l.results, &r.results, sizeof r.results); break;
        }
    }
}

// Runs both drivers on copies of the area; true when both passes of generation 3 or 4 ran.
bool expect_same(const Request &r, const Layout &l, const char *what,
                 const std::array<int, 6> &order = {0, 1, 2, 3, 4, 5})
{
    alignas(8) uint8_t mine[kArea];
    std::memset(mine, 0x3C, kArea);
    place(r, mine, l, order);
    const auto *config = at<const TARNEK_post_process_config>(mine, l.config);
    const bool pulse_passes = (config->algo_generation == 3 || config->algo_generation == 4) &&
                              config->xtalk_compensation_enable != 0;
    alignas(8) uint8_t composed[kArea];
    std::memcpy(composed, mine, kArea);
    const int8_t status = run(false, mine, l);
    EXPECT_EQ(status, run(true, composed, l)) << what;
    EXPECT_EQ(std::memcmp(mine, composed, kArea), 0)
        << what << ": cal " << l.dmax_cal << " cfg " << l.dmax_cfg << " config " << l.config << " hist " << l.hist
        << " xtalk " << l.xtalk << " results " << l.results;
    return pulse_passes && status == 0;
}

// Each generation, compensation on and off, records apart.
TEST(DriverSideBySide, RecordsApart)
{
    for (const uint8_t generation : {2, 3, 4, 5}) {
        for (const uint8_t compensation : {0, 1, 9}) {
            const Request r = request_for_generation(generation, compensation);
            Layout l{};
            l.dmax_cal = 0;
            l.dmax_cfg = 16;
            l.config = 48;
            l.hist = 120;
            l.xtalk = 296;
            l.results = 544;
            expect_same(r, l, "apart");
        }
    }
}

size_t random_offset(std::mt19937 &engine, size_t size)
{
    return 8 * (engine() % ((kArea - size) / 8 + 1));
}

bool overlap(size_t a, size_t a_size, size_t b, size_t b_size) { return a < b + b_size && b < a + a_size; }

// Every record anywhere in a small area, written in a random order, so that most requests lay some
// records over others: the results of the first pass over the DMAX records or the configuration, the
// configuration's pass byte over the DMAX records, the crosstalk histogram over the measured one.
TEST(DriverSideBySide, RecordsLaidOverOneAnother)
{
    std::mt19937 engine(8);
    int both_pulse_passes = 0;
    int with_dmax_under_results = 0;
    for (int round = 0; round < 6000; ++round) {
        const uint8_t generation = static_cast<uint8_t>(2 + engine() % 3);
        const Request r = request_for_generation(generation, static_cast<uint8_t>(engine() % 4 == 0 ? 0 : 1));
        Layout l{};
        l.dmax_cal = random_offset(engine, sizeof(TARNEK_dmax_calibration_data));
        l.dmax_cfg = random_offset(engine, sizeof(TARNEK_dmax_config));
        l.config = random_offset(engine, sizeof(TARNEK_post_process_config));
        l.hist = random_offset(engine, sizeof(TARNEK_histogram_bin_data));
        l.xtalk = random_offset(engine, sizeof(TARNEK_xtalk_argument));
        l.results = random_offset(engine, sizeof(TARNEK_range_results));
        std::array<int, 6> order = {0, 1, 2, 3, 4, 5};
        std::shuffle(order.begin(), order.end(), engine);
        if (expect_same(r, l, "laid over", order)) {
            ++both_pulse_passes;
            const bool dmax_under_results =
                overlap(l.dmax_cal, sizeof(TARNEK_dmax_calibration_data), l.results, sizeof(TARNEK_range_results)) ||
                overlap(l.dmax_cfg, sizeof(TARNEK_dmax_config), l.results, sizeof(TARNEK_range_results));
            with_dmax_under_results += dmax_under_results ? 1 : 0;
        }
        if (HasFailure()) {
            return;
        }
    }
    // The layouts reach the case that matters: two pulse passes with the DMAX records under the results.
    EXPECT_GT(both_pulse_passes, 300);
    EXPECT_GT(with_dmax_under_results, 50);
}

// The results over the DMAX calibration and configuration, at every 8-byte step: the first pass writes
// entries and DMAX values where the second reads its DMAX inputs.
TEST(DriverSideBySide, ResultsOverTheDmaxRecords)
{
    for (const uint8_t generation : {3, 4}) {
        const Request r = request_for_generation(generation, 1);
        for (size_t shift = 0; shift < sizeof(TARNEK_range_results); shift += 8) {
            Layout l{};
            l.results = 256;
            l.dmax_cal = l.results + shift;
            l.dmax_cfg = l.results + (shift + 64) % sizeof(TARNEK_range_results);
            l.config = 0;
            l.hist = 700;
            l.xtalk = 900;
            EXPECT_TRUE(expect_same(r, l, "results over the DMAX records"));
            if (HasFailure()) {
                return;
            }
        }
    }
}

}  // namespace
