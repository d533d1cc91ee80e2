/* C interface of the kernel double: the service's netlink socket redirected to a local datagram pair
 * whose other end the caller holds, failure switches for the service's set-up, and builders of
 * request datagrams. Link the executable with libtarnek_kernel_double.so (or preload it) and call
 * tarnek_kd_install() before tarnek_daemon_init(). */
#ifndef TARNEK_KERNEL_DOUBLE_C_H
#define TARNEK_KERNEL_DOUBLE_C_H

#include <stddef.h>
#include <stdint.h>

#include "tarnek/tarnek_protocol.h"
#include "tarnek/tarnek_records.h"

#if defined(__GNUC__) || defined(__clang__)
#define TARNEK_KD_API __attribute__((visibility("default")))
#else
#define TARNEK_KD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Redirection ---- */

/* Starts redirecting socket(16, 3, 38) to a new pair; clears every switch and closes the caller's
 * end of the previous pair. Puts /dev/null on a closed standard input, which the library would
 * otherwise take for its socket and count as not open. */
TARNEK_KD_API void tarnek_kd_install(void);
/* Stops redirecting new sockets, clears every switch and closes the caller's end. */
TARNEK_KD_API void tarnek_kd_uninstall(void);

/* ---- Failure switches, each used once and cleared by install ---- */

TARNEK_KD_API void tarnek_kd_fail_socket_creation(void);          /* EPROTONOSUPPORT: init returns -1 */
TARNEK_KD_API void tarnek_kd_fail_bind(void);                     /* bind fails (-1): init returns -1 */
TARNEK_KD_API void tarnek_kd_fail_buffer_allocation(int k);       /* k-th malloc of the buffer size: null */
TARNEK_KD_API void tarnek_kd_fail_pipe(void);                     /* the next pipe() fails (-1) */
TARNEK_KD_API void tarnek_kd_fail_sends(int count);               /* next count sends fail (ENOBUFS) */
TARNEK_KD_API void tarnek_kd_fail_receives(int count, int error); /* next count receives fail */
TARNEK_KD_API void tarnek_kd_fail_fcntl(int k);                   /* k-th fcntl on socket or pipe */
TARNEK_KD_API void tarnek_kd_fail_epoll_create(void);             /* the service thread's epoll */
TARNEK_KD_API void tarnek_kd_fail_epoll_registration(int k);      /* k-th epoll_ctl ADD (1 = pipe) */
TARNEK_KD_API void tarnek_kd_fail_thread_creation(void);          /* pthread_create returns EAGAIN */

/* Source port reported to the library for every datagram it receives (0, the kernel, by default). */
TARNEK_KD_API void tarnek_kd_set_sender_port(uint32_t port);
/* Calls observer(size) for every malloc in the process, on the allocating thread, until it is set
 * back to null; install keeps it. */
TARNEK_KD_API void tarnek_kd_observe_allocations(void (*observer)(size_t size));

/* ---- State ---- */

/* Descriptors: the caller's end, the library's end, the library's wake-up pipe; -1 when absent. */
TARNEK_KD_API int tarnek_kd_kernel_fd(void);
TARNEK_KD_API int tarnek_kd_library_fd(void);
TARNEK_KD_API int tarnek_kd_wake_pipe_read_fd(void);
TARNEK_KD_API int tarnek_kd_wake_pipe_write_fd(void);
/* 1 while the library's end is open, else 0. */
TARNEK_KD_API int tarnek_kd_library_socket_open(void);
/* The netlink port that the library bound to (its process id), 0 before a bind. */
TARNEK_KD_API uint32_t tarnek_kd_bound_port(void);
/* Number of epoll waits entered since install; a service thread that entered one is in its loop. */
TARNEK_KD_API unsigned tarnek_kd_epoll_waits(void);
/* Waits up to timeout_ms until the count of epoll waits exceeds after: 1 if it did, else 0. */
TARNEK_KD_API int tarnek_kd_wait_for_epoll_wait(unsigned after, int timeout_ms);
/* 1 while a datagram sent to the library is still unread, else 0. */
TARNEK_KD_API int tarnek_kd_request_pending(void);

/* ---- The kernel side ---- */

/* Sends one datagram to the library: 0 when all of it was sent, -1 otherwise. */
TARNEK_KD_API int tarnek_kd_send(const void *datagram, size_t size);
/* Waits up to timeout_ms for one datagram from the library (the ping or a reply) and copies at most
 * capacity bytes of it to buffer. Returns the datagram's full length, or -1 when none came in time.
 * On netlink a datagram from another socket than the library's is dropped and counted. */
TARNEK_KD_API int tarnek_kd_receive(void *buffer, size_t capacity, int timeout_ms);
/* Datagrams from another socket than the library's that tarnek_kd_receive dropped since install. */
TARNEK_KD_API unsigned tarnek_kd_foreign_datagrams(void);
/* Wakes the service loop as tarnek_daemon_deinit does, without stopping anything else: 0 or -1. */
TARNEK_KD_API int tarnek_kd_wake_service(void);

/* ---- Request datagrams ---- */

/* A request under construction: netlink header, ipp_header, slot table, records. By default the
 * netlink length and payload_size follow the datagram's size, which is padded with zeros to the
 * process's minimum payload_size; every field can be overridden to build malformed requests. */
typedef struct tarnek_kd_frame tarnek_kd_frame;

/* A request of the process with slot_count slots, every byte 0; null when out of memory. */
TARNEK_KD_API tarnek_kd_frame *tarnek_kd_frame_new(uint8_t process_no, size_t slot_count);
TARNEK_KD_API void tarnek_kd_frame_free(tarnek_kd_frame *frame);

/* The setters return 0, or -1 when out of memory (the frame is then unchanged). */
TARNEK_KD_API int tarnek_kd_frame_opaque(tarnek_kd_frame *frame, uint8_t opaque_0, uint32_t opaque_1,
                                         uint32_t opaque_2);
/* Appends a record after the current end at the given alignment and points the slot at it. */
TARNEK_KD_API int tarnek_kd_frame_record(tarnek_kd_frame *frame, size_t slot, const void *data, size_t size,
                                         size_t align);
/* Places a record at the given offset from the slot table, growing the datagram as needed. */
TARNEK_KD_API int tarnek_kd_frame_record_at(tarnek_kd_frame *frame, size_t slot, uint64_t offset,
                                            const void *data, size_t size);
TARNEK_KD_API int tarnek_kd_frame_slot_u64(tarnek_kd_frame *frame, size_t slot, uint64_t value);
TARNEK_KD_API int tarnek_kd_frame_slot_u16(tarnek_kd_frame *frame, size_t slot, uint16_t value);
TARNEK_KD_API int tarnek_kd_frame_slot_u8(tarnek_kd_frame *frame, size_t slot, uint8_t value);
TARNEK_KD_API int tarnek_kd_frame_payload_size(tarnek_kd_frame *frame, uint32_t value);
TARNEK_KD_API int tarnek_kd_frame_netlink_length(tarnek_kd_frame *frame, uint32_t value);
/* Pads the datagram with zeros to at least this many bytes. */
TARNEK_KD_API int tarnek_kd_frame_pad_to(tarnek_kd_frame *frame, size_t datagram_size);
/* Sets the datagram length exactly, cutting or padding, with no padding to the minimum afterwards. */
TARNEK_KD_API int tarnek_kd_frame_resize(tarnek_kd_frame *frame, size_t datagram_size);

/* Copies at most capacity bytes of the finished datagram to out and returns its full length. */
TARNEK_KD_API size_t tarnek_kd_frame_bytes(const tarnek_kd_frame *frame, void *out, size_t capacity);
/* Sends the finished datagram to the library: 0 or -1. */
TARNEK_KD_API int tarnek_kd_frame_send(const tarnek_kd_frame *frame);

/* The regular request of each process, its records one after the other in slot order; null when out
 * of memory. Free each with tarnek_kd_frame_free. */
TARNEK_KD_API tarnek_kd_frame *tarnek_kd_hist_process_request(const TARNEK_dmax_calibration_data *dmax_cal,
                                                              const TARNEK_dmax_config *dmax_cfg,
                                                              const TARNEK_post_process_config *config,
                                                              const TARNEK_histogram_bin_data *hist,
                                                              const TARNEK_xtalk_argument *xtalk);
TARNEK_KD_API tarnek_kd_frame *tarnek_kd_xtalk_calibration_request(const TARNEK_xtalk_calibration_input *input);
TARNEK_KD_API tarnek_kd_frame *tarnek_kd_ambient_dmax_request(uint16_t reflectance,
                                                              const TARNEK_dmax_calibration_data *dmax_cal,
                                                              const TARNEK_dmax_config *dmax_cfg,
                                                              const TARNEK_histogram_bin_data *hist);
TARNEK_KD_API tarnek_kd_frame *tarnek_kd_dual_reflectance_request(
    const TARNEK_dual_reflectance_histograms *histograms, uint16_t value, uint8_t subtract_direction);

/* ---- Replies ---- */

/* The netlink header and ipp_header fields of a datagram that the library sent. */
typedef struct tarnek_kd_reply_header {
    uint32_t netlink_length;
    uint32_t netlink_port;
    uint8_t opaque_0;
    uint8_t process_no;
    uint16_t status;
    uint32_t opaque_1;
    uint32_t payload_size;
    uint32_t opaque_2;
} tarnek_kd_reply_header;

/* Reads the header fields of a datagram; bytes past its end read as 0. */
TARNEK_KD_API tarnek_kd_reply_header tarnek_kd_reply_header_of(const void *datagram, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* TARNEK_KERNEL_DOUBLE_C_H */
