/* The processing protocol between the kernel driver and the service: frame, processes, reply sizes. */
#ifndef TARNEK_PROTOCOL_H
#define TARNEK_PROTOCOL_H

#include <stdint.h>

#include "tarnek_records.h"

/* Every number of the wire protocol is written here once; the service, the kernel double, the tool,
 * the dissector, the fuzz fixtures, the benchmarks and the tests take them from here. Where a number
 * follows from the records, a check below ties it to their sizes. All integers are little-endian. */

#ifdef __cplusplus
#define TARNEK_PROTOCOL_FUNCTION static inline constexpr
#else
#define TARNEK_PROTOCOL_FUNCTION static inline
#endif

/* ---- Channel and buffers ---- */

/* Both message buffers: a 16-byte netlink header plus 4096 bytes; also the netlink length of every
 * message the service sends. */
#define TARNEK_NL_MSG_BUF_SIZE 4112u
/* Netlink protocol number of the kernel driver's channel. */
#define TARNEK_IPP_NETLINK_PROTO 38

/* ---- Frame: netlink header, ipp_header, then the argument slots ---- */

/* Datagram offsets of the netlink header's fields. */
#define TARNEK_NLMSG_LEN_OFFSET 0u
#define TARNEK_NLMSG_TYPE_OFFSET 4u
#define TARNEK_NLMSG_FLAGS_OFFSET 6u
#define TARNEK_NLMSG_SEQ_OFFSET 8u
#define TARNEK_NLMSG_PID_OFFSET 12u
#define TARNEK_NLMSG_HEADER_SIZE 16u
/* Netlink aligns every message to this many bytes. */
#define TARNEK_NLMSG_ALIGNMENT 4u

/* The ipp_header: a reply starts as a copy of the request's, over which status and payload_size are
 * written. payload_size counts the bytes after the netlink header, the ipp_header included. */
#define TARNEK_IPP_HEADER_OFFSET 16u
#define TARNEK_IPP_HEADER_SIZE 16u
#define TARNEK_IPP_OPAQUE_0_OFFSET 16u
#define TARNEK_IPP_PROCESS_NO_OFFSET 17u
#define TARNEK_IPP_STATUS_OFFSET 18u
#define TARNEK_IPP_OPAQUE_1_OFFSET 20u
#define TARNEK_IPP_PAYLOAD_SIZE_OFFSET 24u
#define TARNEK_IPP_OPAQUE_2_OFFSET 28u

/* The slot table: 8 bytes per argument, a u64 record offset counted from the table's start, or a u16
 * or u8 scalar in the slot's first bytes. It ends the 32-byte frame header. */
#define TARNEK_IPP_SLOT_TABLE_OFFSET 32u
#define TARNEK_IPP_SLOT_SIZE 8u
/* Datagram offset of a slot; of the slot count, the end of the slot table. */
#define TARNEK_IPP_SLOT_OFFSET(slot) (TARNEK_IPP_SLOT_TABLE_OFFSET + (slot) * TARNEK_IPP_SLOT_SIZE)

/* payload_size of an error reply and of the ping: the ipp_header alone. */
#define TARNEK_IPP_HEADER_ONLY_PAYLOAD 16u

/* Each field follows the one before it: the offsets above are the widths of the fields, in order. */
TARNEK_STATIC_ASSERT(TARNEK_NLMSG_TYPE_OFFSET == TARNEK_NLMSG_LEN_OFFSET + 4u &&
                         TARNEK_NLMSG_FLAGS_OFFSET == TARNEK_NLMSG_TYPE_OFFSET + 2u &&
                         TARNEK_NLMSG_SEQ_OFFSET == TARNEK_NLMSG_FLAGS_OFFSET + 2u &&
                         TARNEK_NLMSG_PID_OFFSET == TARNEK_NLMSG_SEQ_OFFSET + 4u &&
                         TARNEK_NLMSG_HEADER_SIZE == TARNEK_NLMSG_PID_OFFSET + 4u,
                     "netlink header: u32 length, u16 type, u16 flags, u32 sequence, u32 port");
TARNEK_STATIC_ASSERT(TARNEK_IPP_OPAQUE_0_OFFSET == TARNEK_IPP_HEADER_OFFSET &&
                         TARNEK_IPP_PROCESS_NO_OFFSET == TARNEK_IPP_OPAQUE_0_OFFSET + 1u &&
                         TARNEK_IPP_STATUS_OFFSET == TARNEK_IPP_PROCESS_NO_OFFSET + 1u &&
                         TARNEK_IPP_OPAQUE_1_OFFSET == TARNEK_IPP_STATUS_OFFSET + 2u &&
                         TARNEK_IPP_PAYLOAD_SIZE_OFFSET == TARNEK_IPP_OPAQUE_1_OFFSET + 4u &&
                         TARNEK_IPP_OPAQUE_2_OFFSET == TARNEK_IPP_PAYLOAD_SIZE_OFFSET + 4u &&
                         TARNEK_IPP_HEADER_OFFSET + TARNEK_IPP_HEADER_SIZE == TARNEK_IPP_OPAQUE_2_OFFSET + 4u,
                     "ipp_header: u8 opaque_0, u8 process_no, u16 status, u32 opaque_1, payload_size, opaque_2");
TARNEK_STATIC_ASSERT(TARNEK_IPP_HEADER_OFFSET == TARNEK_NLMSG_HEADER_SIZE, "the ipp_header follows the netlink header");
TARNEK_STATIC_ASSERT(TARNEK_IPP_HEADER_OFFSET + TARNEK_IPP_HEADER_SIZE == TARNEK_IPP_SLOT_TABLE_OFFSET,
                     "the slot table follows the ipp_header");
TARNEK_STATIC_ASSERT(TARNEK_IPP_HEADER_ONLY_PAYLOAD == TARNEK_IPP_HEADER_SIZE, "an error reply is its ipp_header");

/* ---- Datagram length ---- */

/* Length of a datagram with this payload_size as the service sends it: the netlink header plus the
 * payload, aligned up to 4 as netlink aligns messages, which is (payload_size + 19) with the two low
 * bits cleared. The function computes in 32 bits; the netlink length field of every message the
 * service sends says 4112 whatever this length is. */
#define TARNEK_IPP_DATAGRAM_LENGTH(payload_size) \
    ((TARNEK_NLMSG_HEADER_SIZE + (payload_size) + TARNEK_NLMSG_ALIGNMENT - 1u) & ~(TARNEK_NLMSG_ALIGNMENT - 1u))

TARNEK_PROTOCOL_FUNCTION uint32_t tarnek_ipp_datagram_length(uint32_t payload_size)
{
    return TARNEK_IPP_DATAGRAM_LENGTH(payload_size);
}

TARNEK_STATIC_ASSERT((TARNEK_NLMSG_ALIGNMENT & (TARNEK_NLMSG_ALIGNMENT - 1u)) == 0u,
                     "the alignment is a power of two, so that clearing the low bits aligns");
TARNEK_STATIC_ASSERT(TARNEK_IPP_DATAGRAM_LENGTH(TARNEK_IPP_HEADER_ONLY_PAYLOAD) == TARNEK_IPP_SLOT_TABLE_OFFSET,
                     "the ping and every error reply are the 32-byte frame header");

/* ---- Processes ---- */

#define TARNEK_IPP_PROC_HIST_PROCESS 1u
#define TARNEK_IPP_PROC_XTALK_CALIBRATION 2u
#define TARNEK_IPP_PROC_AMBIENT_DMAX 3u
#define TARNEK_IPP_PROC_DUAL_REFLECTANCE_XTALK 4u

/* Argument slots of each request. Process 1: the DMAX calibration, the DMAX configuration, the
 * post-processing configuration, the measured histogram, the crosstalk argument. Process 2: the
 * calibration input. Process 3: the u16 target reflectance, the DMAX calibration, the DMAX
 * configuration, the histogram. Process 4: the dual-reflectance histograms, a u16, the u8
 * subtract_direction. */
#define TARNEK_IPP_SLOT_COUNT_HIST_PROCESS 5u
#define TARNEK_IPP_SLOT_COUNT_XTALK_CALIBRATION 1u
#define TARNEK_IPP_SLOT_COUNT_AMBIENT_DMAX 4u
#define TARNEK_IPP_SLOT_COUNT_DUAL_REFLECTANCE_XTALK 3u

/* Smallest accepted payload_size of each process. Each covers the slot table and the records, except
 * that of process 2, which covers its slot only: the service checks every record against the
 * datagram as received anyway. */
#define TARNEK_IPP_MIN_PAYLOAD_HIST_PROCESS 592u
#define TARNEK_IPP_MIN_PAYLOAD_XTALK_CALIBRATION 32u
#define TARNEK_IPP_MIN_PAYLOAD_AMBIENT_DMAX 280u
#define TARNEK_IPP_MIN_PAYLOAD_DUAL_REFLECTANCE_XTALK 3176u

/* Datagram offsets of the outputs in an ok reply. They follow the frame header and the reply's 8-byte
 * slot area, bytes 32 to 39, which are always 0. */
#define TARNEK_IPP_REPLY_OUTPUT_AREA_OFFSET 40u
#define TARNEK_IPP_REPLY_RANGE_RESULTS_OFFSET 40u      /* process 1: TARNEK_range_results */
#define TARNEK_IPP_REPLY_XTALK_SHAPE_OFFSET 48u        /* process 2: TARNEK_xtalk_bin_data, in an area up to */
#define TARNEK_IPP_REPLY_XTALK_PLANE_OFFSET 296u       /*   the plane: TARNEK_xtalk_plane_model */
#define TARNEK_IPP_REPLY_AMBIENT_DMAX_OFFSET 40u       /* process 3: the DMAX, int16_t millimetres */
#define TARNEK_IPP_REPLY_DUAL_REFLECTANCE_OFFSET 40u   /* process 4: an area of 176 bytes */
#define TARNEK_IPP_REPLY_DUAL_REFLECTANCE_SIZE 176u

/* payload_size of each process's ok reply: everything from the ipp_header to the end of its outputs. */
#define TARNEK_IPP_REPLY_PAYLOAD_HIST_PROCESS 440u
#define TARNEK_IPP_REPLY_PAYLOAD_XTALK_CALIBRATION 288u
#define TARNEK_IPP_REPLY_PAYLOAD_AMBIENT_DMAX 32u
#define TARNEK_IPP_REPLY_PAYLOAD_DUAL_REFLECTANCE_XTALK 200u

/* Datagram offset where the ok reply of a process ends. */
#define TARNEK_IPP_REPLY_END(process) (TARNEK_NLMSG_HEADER_SIZE + TARNEK_IPP_REPLY_PAYLOAD_##process)

TARNEK_STATIC_ASSERT(TARNEK_IPP_REPLY_OUTPUT_AREA_OFFSET == TARNEK_IPP_SLOT_OFFSET(1u),
                     "outputs start after the reply's one-slot area");
TARNEK_STATIC_ASSERT(TARNEK_IPP_REPLY_RANGE_RESULTS_OFFSET == TARNEK_IPP_REPLY_OUTPUT_AREA_OFFSET &&
                         TARNEK_IPP_REPLY_END(HIST_PROCESS) ==
                             TARNEK_IPP_REPLY_RANGE_RESULTS_OFFSET + sizeof(TARNEK_range_results),
                     "process 1: the reply's output is the range results");
TARNEK_STATIC_ASSERT(TARNEK_IPP_REPLY_XTALK_SHAPE_OFFSET >= TARNEK_IPP_REPLY_OUTPUT_AREA_OFFSET &&
                         TARNEK_IPP_REPLY_XTALK_SHAPE_OFFSET + sizeof(TARNEK_xtalk_bin_data) <=
                             TARNEK_IPP_REPLY_XTALK_PLANE_OFFSET &&
                         TARNEK_IPP_REPLY_END(XTALK_CALIBRATION) ==
                             TARNEK_IPP_REPLY_XTALK_PLANE_OFFSET + sizeof(TARNEK_xtalk_plane_model),
                     "process 2: the shape, then the plane model at the end of the reply");
TARNEK_STATIC_ASSERT(TARNEK_IPP_REPLY_AMBIENT_DMAX_OFFSET == TARNEK_IPP_REPLY_OUTPUT_AREA_OFFSET &&
                         TARNEK_IPP_REPLY_END(AMBIENT_DMAX) == TARNEK_IPP_REPLY_OUTPUT_AREA_OFFSET + 8u &&
                         sizeof(int16_t) <= 8u,
                     "process 3: the DMAX in an 8-byte output area");
TARNEK_STATIC_ASSERT(TARNEK_IPP_REPLY_DUAL_REFLECTANCE_OFFSET == TARNEK_IPP_REPLY_OUTPUT_AREA_OFFSET &&
                         TARNEK_IPP_REPLY_END(DUAL_REFLECTANCE_XTALK) ==
                             TARNEK_IPP_REPLY_DUAL_REFLECTANCE_OFFSET + TARNEK_IPP_REPLY_DUAL_REFLECTANCE_SIZE,
                     "process 4: the reply's output is its output area");
#define TARNEK_IPP_REPLY_SENT_WHOLE(process) \
    (TARNEK_IPP_DATAGRAM_LENGTH(TARNEK_IPP_REPLY_PAYLOAD_##process) == TARNEK_IPP_REPLY_END(process))
TARNEK_STATIC_ASSERT(TARNEK_IPP_REPLY_SENT_WHOLE(HIST_PROCESS) && TARNEK_IPP_REPLY_SENT_WHOLE(XTALK_CALIBRATION) &&
                         TARNEK_IPP_REPLY_SENT_WHOLE(AMBIENT_DMAX) &&
                         TARNEK_IPP_REPLY_SENT_WHOLE(DUAL_REFLECTANCE_XTALK),
                     "every ok reply is sent whole: its datagram ends where its outputs end");

/* Datagram offset where the smallest accepted request of a process ends. */
#define TARNEK_IPP_MIN_REQUEST_END(process) (TARNEK_NLMSG_HEADER_SIZE + TARNEK_IPP_MIN_PAYLOAD_##process)

TARNEK_STATIC_ASSERT(TARNEK_IPP_MIN_REQUEST_END(HIST_PROCESS) >=
                         TARNEK_IPP_SLOT_OFFSET(TARNEK_IPP_SLOT_COUNT_HIST_PROCESS) +
                             TARNEK_DMAX_CALIBRATION_USED_BYTES + TARNEK_DMAX_CONFIG_USED_BYTES +
                             sizeof(TARNEK_post_process_config) + sizeof(TARNEK_histogram_bin_data) +
                             sizeof(TARNEK_xtalk_argument),
                     "process 1: the smallest request holds the slot table and the records");
TARNEK_STATIC_ASSERT(TARNEK_IPP_MIN_REQUEST_END(XTALK_CALIBRATION) >=
                         TARNEK_IPP_SLOT_OFFSET(TARNEK_IPP_SLOT_COUNT_XTALK_CALIBRATION),
                     "process 2: the smallest request holds the slot table");
TARNEK_STATIC_ASSERT(TARNEK_IPP_MIN_REQUEST_END(AMBIENT_DMAX) >=
                         TARNEK_IPP_SLOT_OFFSET(TARNEK_IPP_SLOT_COUNT_AMBIENT_DMAX) +
                             TARNEK_DMAX_CALIBRATION_USED_BYTES + TARNEK_DMAX_CONFIG_USED_BYTES +
                             sizeof(TARNEK_histogram_bin_data),
                     "process 3: the smallest request holds the slot table and the records");
TARNEK_STATIC_ASSERT(TARNEK_IPP_MIN_REQUEST_END(DUAL_REFLECTANCE_XTALK) >=
                         TARNEK_IPP_SLOT_OFFSET(TARNEK_IPP_SLOT_COUNT_DUAL_REFLECTANCE_XTALK) +
                             sizeof(TARNEK_dual_reflectance_histograms),
                     "process 4: the smallest request holds the slot table and the record");
TARNEK_STATIC_ASSERT(TARNEK_IPP_MIN_REQUEST_END(DUAL_REFLECTANCE_XTALK) <= TARNEK_NL_MSG_BUF_SIZE,
                     "the largest minimum fits the receive buffer");

/* The sizes of a process, by process number; all 0 for a number that is no process. */
typedef struct TARNEK_ipp_process_sizes {
    uint32_t slot_count;
    uint32_t min_payload_size;
    uint32_t reply_payload_size;
} TARNEK_ipp_process_sizes;

#define TARNEK_IPP_PROCESS_SIZES(process) \
    { TARNEK_IPP_SLOT_COUNT_##process, TARNEK_IPP_MIN_PAYLOAD_##process, TARNEK_IPP_REPLY_PAYLOAD_##process }

TARNEK_PROTOCOL_FUNCTION TARNEK_ipp_process_sizes tarnek_ipp_process_sizes(uint32_t process_no)
{
    const TARNEK_ipp_process_sizes hist_process = TARNEK_IPP_PROCESS_SIZES(HIST_PROCESS);
    const TARNEK_ipp_process_sizes xtalk_calibration = TARNEK_IPP_PROCESS_SIZES(XTALK_CALIBRATION);
    const TARNEK_ipp_process_sizes ambient_dmax = TARNEK_IPP_PROCESS_SIZES(AMBIENT_DMAX);
    const TARNEK_ipp_process_sizes dual_reflectance = TARNEK_IPP_PROCESS_SIZES(DUAL_REFLECTANCE_XTALK);
    const TARNEK_ipp_process_sizes none = {0u, 0u, 0u};
    return process_no == TARNEK_IPP_PROC_HIST_PROCESS             ? hist_process
           : process_no == TARNEK_IPP_PROC_XTALK_CALIBRATION      ? xtalk_calibration
           : process_no == TARNEK_IPP_PROC_AMBIENT_DMAX           ? ambient_dmax
           : process_no == TARNEK_IPP_PROC_DUAL_REFLECTANCE_XTALK ? dual_reflectance
                                                                  : none;
}

/* ---- Reply statuses ---- */

/* A failed processing status s (signed 8-bit) is answered with 256 + s, kept in 16 bits. */
#define TARNEK_IPP_STATUS_OK 0u
#define TARNEK_IPP_STATUS_UNKNOWN_PROCESS 2u
#define TARNEK_IPP_STATUS_BAD_PAYLOAD 3u
#define TARNEK_IPP_STATUS_PROCESS_ERROR_BASE 256u

#endif /* TARNEK_PROTOCOL_H */
