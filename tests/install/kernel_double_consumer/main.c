/* Plays the kernel driver for one whole histogram-processing request through the installed kernel
 * double: init and its ping, the request, the reply, and the release of everything by deinit. The
 * reply's range results must be those of a direct call of the same processing on the same records. */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <tarnek/tarnek_driver.h>
#include <tarnek/tarnek_kernel_double.h>

#define WAIT_MS 10000

/* Every record of one request. */
typedef struct request_records {
    TARNEK_dmax_calibration_data dmax_cal;
    TARNEK_dmax_config dmax_cfg;
    TARNEK_post_process_config config;
    TARNEK_histogram_bin_data hist;
    TARNEK_xtalk_argument xtalk;
} request_records;

static int failures;

static void check(int ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "kernel_double_consumer: %s\n", what);
        ++failures;
    }
}

/* Generation 2 without crosstalk compensation; 100 ambient events per bin and one target in bins 12
 * to 14 of a 24-bin histogram with a 12-bin period. */
static void fill_request(request_records *r)
{
    int b;
    memset(r, 0, sizeof *r);
    r->config.algo_generation = 2;
    r->config.target_order = 1;
    r->config.gen2_detect_half_width = 1;
    r->config.gen2_range_half_width = 1;
    r->config.signal_threshold_sigma = 80;
    r->config.threshold_ambient_gain = 4096;
    r->config.min_signal_events = 100;
    r->config.sigma_estimator_ref = 1;
    r->config.max_sigma = 60000;
    r->config.range_gain = 8192;
    r->config.min_phase_margin = 255;
    r->config.max_phase_margin = 255;

    TARNEK_init_histogram_bin_data_struct(100, 24, &r->hist);
    r->hist.vcsel_period = 5;
    r->hist.oscillator_frequency = 65535;
    r->hist.periods_elapsed = 999;
    r->hist.pulse_width = 48;
    r->hist.spad_count = 0x2000;
    r->hist.measurement_duration = 19200;
    r->hist.roi_centre_spad = 199;
    r->hist.roi_size = 0xFF;
    for (b = 0; b < TARNEK_GROUPS; ++b) {
        r->hist.group_code[b] = (uint8_t)b;
    }
    r->hist.ambient_bin_count = 4;
    r->hist.bin_data[12] += 800;
    r->hist.bin_data[13] += 1200;
    r->hist.bin_data[14] += 400;

    r->dmax_cal.ref_spad_count = 10240;
    r->dmax_cal.ref_signal_rate = 2560;
    r->dmax_cal.ref_distance_mm = 600;
    r->dmax_cal.ref_reflectance = 17;
    r->dmax_cal.signal_scale = 256;
    r->dmax_cfg.signal_noise_sigma = 32;
    r->dmax_cfg.signal_threshold_sigma = 7;
    r->dmax_cfg.min_total_events = 32;
    r->dmax_cfg.min_pulse_events = 100;
}

/* The ping that init sends: 32 bytes, payload_size 16, from the library's process. */
static void check_ping(void)
{
    unsigned char ping[2 * TARNEK_NL_MSG_BUF_SIZE];
    const int size = tarnek_kd_receive(ping, sizeof ping, WAIT_MS);
    const tarnek_kd_reply_header header = tarnek_kd_reply_header_of(ping, size < 0 ? 0 : (size_t)size);
    check(size == 32, "the ping is not 32 bytes");
    check(header.payload_size == 16, "the ping's payload_size is not 16");
    check(header.netlink_port == (uint32_t)getpid(), "the ping does not carry the process id");
    check(tarnek_kd_bound_port() == (uint32_t)getpid(), "the socket is not bound to the process id");
}

/* Sends the request and checks the reply against a direct call on the same records. */
static void play_request(void)
{
    request_records sent;
    request_records direct;
    TARNEK_range_results expected;
    unsigned char reply[2 * TARNEK_NL_MSG_BUF_SIZE];
    tarnek_kd_frame *frame;
    tarnek_kd_reply_header header;
    int size;

    fill_request(&sent);
    frame = tarnek_kd_hist_process_request(&sent.dmax_cal, &sent.dmax_cfg, &sent.config, &sent.hist, &sent.xtalk);
    check(frame != NULL, "no request frame");
    if (frame == NULL) {
        return;
    }
    check(tarnek_kd_frame_opaque(frame, 7, 0x11223344u, 0x55667788u) == 0, "opaque fields not set");
    check(tarnek_kd_frame_send(frame) == 0, "the request was not sent");
    tarnek_kd_frame_free(frame);

    size = tarnek_kd_receive(reply, sizeof reply, WAIT_MS);
    header = tarnek_kd_reply_header_of(reply, size < 0 ? 0 : (size_t)size);
    check(size == 456, "the reply is not 456 bytes");
    check(header.status == TARNEK_IPP_STATUS_OK, "the reply status is not ok");
    check(header.process_no == TARNEK_IPP_PROC_HIST_PROCESS, "the reply's process number changed");
    check(header.payload_size == 440, "the reply's payload_size is not 440");
    check(header.netlink_length == TARNEK_NL_MSG_BUF_SIZE, "the reply's netlink length is not 4112");
    check(header.opaque_0 == 7 && header.opaque_1 == 0x11223344u && header.opaque_2 == 0x55667788u,
          "the opaque fields did not come back");

    fill_request(&direct);
    memset(&expected, 0, sizeof expected);
    /* The crosstalk argument as the request carries it: the shape, then the histogram area. */
    check(TARNEK_hist_process_data(&direct.dmax_cal, &direct.dmax_cfg, &direct.config, &direct.hist,
                                   (void *)&direct.xtalk, &expected) == TARNEK_STATUS_OK,
          "the direct call failed");
    check(expected.entry_count >= 1, "the direct call found no target");
    check(size >= (int)(TARNEK_IPP_REPLY_RANGE_RESULTS_OFFSET + sizeof expected) &&
              memcmp(reply + TARNEK_IPP_REPLY_RANGE_RESULTS_OFFSET, &expected, sizeof expected) == 0,
          "the reply's range results differ from the direct call's");
    printf("one request played: %u target(s), the first at %d mm\n", (unsigned)expected.entry_count,
           expected.entries[0].peak_range_mm);
}

int main(void)
{
    tarnek_kd_install();
    check(tarnek_daemon_init() == 0, "init failed");
    check_ping();
    tarnek_daemon_run();
    play_request();
    check(tarnek_daemon_deinit() == 0, "deinit did not return 0");
    check(!tarnek_kd_library_socket_open(), "deinit left the socket open");
    tarnek_kd_uninstall();
    if (failures != 0) {
        return 1;
    }
    puts("1 passed, 0 failed");
    return 0;
}
