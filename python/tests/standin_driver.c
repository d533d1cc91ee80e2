/* A stand-in for tarnek_driver.so whose histogram processing waits for the test, so that the tests can
 * see the batch run without the interpreter's lock and on several threads at once:
 * - tarnek_standin_wait_for_release(enter_fd, release_fd): each call writes a byte to enter_fd, then
 *   waits for a byte on release_fd, which the test writes only after it has run Python code itself;
 * - tarnek_standin_wait_for_company(calls): each call waits until `calls` calls are inside at once.
 * A call that waited 10 s in vain returns 99, any other 0. */
#include <poll.h>
#include <stdatomic.h>
#include <stdint.h>
#include <time.h>
#include <unistd.h>

#include "tarnek/tarnek_records.h"

#define STANDIN_API __attribute__((visibility("default")))
#define STANDIN_TIMEOUT_MS 10000

static int enter_fd = -1;
static int release_fd = -1;
static int company = 0;
static atomic_int inside = 0;

STANDIN_API void tarnek_standin_wait_for_release(int enter, int release)
{
    enter_fd = enter;
    release_fd = release;
    company = 0;
}

STANDIN_API void tarnek_standin_wait_for_company(int calls)
{
    enter_fd = -1;
    release_fd = -1;
    company = calls;
    atomic_store(&inside, 0);
}

static int wait_for_release(void)
{
    const char byte = 1;
    if (write(enter_fd, &byte, 1) != 1) {
        return 99;
    }
    struct pollfd p = {release_fd, POLLIN, 0};
    char got;
    return poll(&p, 1, STANDIN_TIMEOUT_MS) == 1 && read(release_fd, &got, 1) == 1 ? 0 : 99;
}

static int wait_for_company(void)
{
    atomic_fetch_add(&inside, 1);
    const struct timespec pause = {0, 1000000};
    for (int waited = 0; atomic_load(&inside) < company; ++waited) {
        if (waited >= STANDIN_TIMEOUT_MS) {
            return 99;
        }
        nanosleep(&pause, NULL);
    }
    return 0;
}

STANDIN_API int8_t TARNEK_hist_process_data(TARNEK_dmax_calibration_data *dmax_cal, TARNEK_dmax_config *dmax_cfg,
                                            TARNEK_post_process_config *config, const TARNEK_histogram_bin_data *hist,
                                            TARNEK_xtalk_argument *xtalk, TARNEK_range_results *results)
{
    (void)dmax_cal;
    (void)dmax_cfg;
    (void)config;
    (void)hist;
    (void)xtalk;
    (void)results;
    return (int8_t)(release_fd >= 0 ? wait_for_release() : wait_for_company());
}
