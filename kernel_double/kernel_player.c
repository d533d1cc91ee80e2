/* Plays the kernel driver for a host program in the host's own process, through the kernel double: it
 * installs the double before main, waits for the service's ping, sends one ambient-DMAX request,
 * checks the reply and sends the process SIGTERM. At exit it fails the process (status 3) unless the
 * reply was right and the host had released the service's socket. */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <tarnek/tarnek_kernel_double.h>

#define WAIT_MS 20000

static pthread_t player_thread;
static atomic_int player_done;
static atomic_int player_passed;

static int fail(const char *what)
{
    fprintf(stderr, "kernel player: %s\n", what);
    return 0;
}

/* The records of one ambient-DMAX request: 100 ambient events per bin, a 17 % target. */
static tarnek_kd_frame *ambient_dmax_request(void)
{
    TARNEK_dmax_calibration_data cal = {10240, 2560, 600, 17, 256};
    TARNEK_dmax_config cfg;
    TARNEK_histogram_bin_data hist;
    memset(&cfg, 0, sizeof cfg);
    cfg.signal_noise_sigma = 32;
    cfg.signal_threshold_sigma = 7;
    cfg.min_total_events = 32;
    cfg.min_pulse_events = 100;
    memset(&hist, 0, sizeof hist);
    hist.bin_count = 24;
    for (int b = 0; b < TARNEK_HIST_BINS; ++b) {
        hist.bin_data[b] = 100;
    }
    hist.vcsel_period = 5;
    hist.oscillator_frequency = 65535;
    hist.periods_elapsed = 999;
    hist.pulse_width = 48;
    hist.spad_count = 0x2000;
    hist.ambient_bin_count = 4;
    return tarnek_kd_ambient_dmax_request(17, &cal, &cfg, &hist);
}

/* The pair exists once the host's init has opened the service's socket, which may be long after this
 * thread started. */
static int wait_for_service_socket(void)
{
    const struct timespec step = {0, 1000000};
    for (int waited_ms = 0; waited_ms < WAIT_MS; ++waited_ms) {
        if (tarnek_kd_kernel_fd() >= 0) {
            return 1;
        }
        nanosleep(&step, NULL);
    }
    return tarnek_kd_kernel_fd() >= 0;
}

static int play_one_request(void)
{
    unsigned char datagram[2 * TARNEK_NL_MSG_BUF_SIZE];
    if (!wait_for_service_socket()) {
        return fail("the host opened no service socket");
    }
    int size = tarnek_kd_receive(datagram, sizeof datagram, WAIT_MS);
    if (size != 32) {
        return fail("no ping from the service");
    }
    tarnek_kd_frame *request = ambient_dmax_request();
    if (request == NULL || tarnek_kd_frame_opaque(request, 3, 0xCAFE, 0xF00D) != 0 ||
        tarnek_kd_frame_send(request) != 0) {
        tarnek_kd_frame_free(request);
        return fail("the request was not sent");
    }
    tarnek_kd_frame_free(request);
    size = tarnek_kd_receive(datagram, sizeof datagram, WAIT_MS);
    const tarnek_kd_reply_header reply = tarnek_kd_reply_header_of(datagram, size < 0 ? 0 : (size_t)size);
    if (size != 48 || reply.status != TARNEK_IPP_STATUS_OK || reply.payload_size != 32 ||
        reply.process_no != TARNEK_IPP_PROC_AMBIENT_DMAX || reply.opaque_1 != 0xCAFE || reply.opaque_2 != 0xF00D) {
        return fail("the reply is not the ok reply of the request");
    }
    const int16_t dmax_mm = (int16_t)tarnek_get_le16(datagram, TARNEK_IPP_REPLY_AMBIENT_DMAX_OFFSET);
    fprintf(stderr, "kernel player: ambient DMAX reply ok, %d mm\n", dmax_mm);
    return 1;
}

static void *play(void *unused)
{
    (void)unused;
    /* The stop signal is for the host's sigwait, never for this thread. */
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, NULL);
    atomic_store(&player_passed, play_one_request());
    atomic_store(&player_done, 1);
    kill(getpid(), SIGTERM);
    return NULL;
}

__attribute__((constructor)) static void start_player(void)
{
    tarnek_kd_install();
    if (pthread_create(&player_thread, NULL, play, NULL) != 0) {
        fail("cannot start");
        _exit(3);
    }
}

__attribute__((destructor)) static void finish_player(void)
{
    if (!atomic_load(&player_done)) {
        fail("the host ended before the request was played");
        _exit(3);
    }
    pthread_join(player_thread, NULL);
    if (!atomic_load(&player_passed)) {
        _exit(3);
    }
    if (tarnek_kd_library_socket_open()) {
        fail("the host did not release the service's socket");
        _exit(3);
    }
    fputs("kernel player: the host served the request and stopped the service\n", stderr);
}
