/* The processing protocol between the kernel driver and the service: frame, processes, reply sizes. */
#ifndef TARNEK_PROTOCOL_H
#define TARNEK_PROTOCOL_H

#include <stddef.h>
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
/* The channel: socket(TARNEK_IPP_SOCKET_DOMAIN, TARNEK_IPP_SOCKET_TYPE, TARNEK_IPP_NETLINK_PROTO), a raw
 * netlink socket (AF_NETLINK and SOCK_RAW as Linux numbers them) of the kernel driver's protocol. */
#define TARNEK_IPP_SOCKET_DOMAIN 16
#define TARNEK_IPP_SOCKET_TYPE 3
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

/* ---- Argument slots: the slot layout of every process ----
 *
 * What each slot of a request carries, one line per slot in slot order, as X(name, kind, type, used),
 * in the manner of a netlink family's attribute policy:
 *   name  the argument, as the tool and the dissector name it;
 *   kind  RECORD: the slot holds the u64 offset of a record of `type`, of which the library reads the
 *         first `used` bytes, which must lie in the datagram;
 *         U16 or U8: the slot holds a scalar of `type` in its first `used` bytes.
 * This is the one statement of the layout: the service decodes requests by it, the kernel double and the
 * fixtures build requests by it, and the tool and the dissector name arguments by it. Expand a list with
 * a macro of four parameters, e.g. to count its slots or to declare one accessor per slot. */
#define TARNEK_IPP_SLOTS_HIST_PROCESS(X)                                                              \
    X(dmax_calibration, RECORD, TARNEK_dmax_calibration_data, TARNEK_DMAX_CALIBRATION_USED_BYTES)    \
    X(dmax_config, RECORD, TARNEK_dmax_config, TARNEK_DMAX_CONFIG_USED_BYTES)                         \
    X(config, RECORD, TARNEK_post_process_config, sizeof(TARNEK_post_process_config))                 \
    X(histogram, RECORD, TARNEK_histogram_bin_data, sizeof(TARNEK_histogram_bin_data))                \
    X(xtalk, RECORD, TARNEK_xtalk_argument, sizeof(TARNEK_xtalk_argument))
#define TARNEK_IPP_SLOTS_XTALK_CALIBRATION(X) \
    X(calibration_input, RECORD, TARNEK_xtalk_calibration_input, sizeof(TARNEK_xtalk_calibration_input))
#define TARNEK_IPP_SLOTS_AMBIENT_DMAX(X)                                                              \
    X(target_reflectance, U16, uint16_t, sizeof(uint16_t))                                            \
    X(dmax_calibration, RECORD, TARNEK_dmax_calibration_data, TARNEK_DMAX_CALIBRATION_USED_BYTES)    \
    X(dmax_config, RECORD, TARNEK_dmax_config, TARNEK_DMAX_CONFIG_USED_BYTES)                         \
    X(histogram, RECORD, TARNEK_histogram_bin_data, sizeof(TARNEK_histogram_bin_data))
#define TARNEK_IPP_SLOTS_DUAL_REFLECTANCE_XTALK(X)                                                    \
    X(histograms, RECORD, TARNEK_dual_reflectance_histograms, sizeof(TARNEK_dual_reflectance_histograms)) \
    X(value, U16, uint16_t, sizeof(uint16_t))                                                         \
    X(subtract_direction, U8, uint8_t, sizeof(uint8_t))

/* What a slot holds; NONE for a slot past the end of a process's slot table. */
typedef enum TARNEK_ipp_slot_kind {
    TARNEK_IPP_SLOT_NONE = 0,
    TARNEK_IPP_SLOT_RECORD = 1,
    TARNEK_IPP_SLOT_U16 = 2,
    TARNEK_IPP_SLOT_U8 = 3
} TARNEK_ipp_slot_kind;

/* One line of the lists above, as data: the argument's name, what the slot holds, the size and the
 * alignment of its type, and the bytes of it that the library reads. */
typedef struct TARNEK_ipp_slot_layout {
    const char *name;
    TARNEK_ipp_slot_kind kind;
    uint32_t size;
    uint32_t used;
    uint32_t align;
} TARNEK_ipp_slot_layout;

#ifdef __cplusplus
#define TARNEK_IPP_ALIGNOF(type) alignof(type)
#else
#define TARNEK_IPP_ALIGNOF(type) _Alignof(type)
#endif

/* Number of slots of a process, and the bytes that its record slots need in a request. */
#define TARNEK_IPP_COUNT_SLOT(name, kind, type, used) +1u
#define TARNEK_IPP_ADD_RECORD_USED(name, kind, type, used) \
    +(TARNEK_IPP_SLOT_##kind == TARNEK_IPP_SLOT_RECORD ? (uint32_t)(used) : 0u)
#define TARNEK_IPP_SLOT_COUNT(process) (0u TARNEK_IPP_SLOTS_##process(TARNEK_IPP_COUNT_SLOT))
#define TARNEK_IPP_RECORD_BYTES(process) (0u TARNEK_IPP_SLOTS_##process(TARNEK_IPP_ADD_RECORD_USED))

#define TARNEK_IPP_SLOT_COUNT_HIST_PROCESS TARNEK_IPP_SLOT_COUNT(HIST_PROCESS)
#define TARNEK_IPP_SLOT_COUNT_XTALK_CALIBRATION TARNEK_IPP_SLOT_COUNT(XTALK_CALIBRATION)
#define TARNEK_IPP_SLOT_COUNT_AMBIENT_DMAX TARNEK_IPP_SLOT_COUNT(AMBIENT_DMAX)
#define TARNEK_IPP_SLOT_COUNT_DUAL_REFLECTANCE_XTALK TARNEK_IPP_SLOT_COUNT(DUAL_REFLECTANCE_XTALK)
/* The most slots that a process has. */
#define TARNEK_IPP_LARGER(a, b) ((a) > (b) ? (a) : (b))
#define TARNEK_IPP_MAX_SLOTS                                                                        \
    TARNEK_IPP_LARGER(TARNEK_IPP_LARGER(TARNEK_IPP_SLOT_COUNT_HIST_PROCESS, TARNEK_IPP_SLOT_COUNT_XTALK_CALIBRATION), \
                      TARNEK_IPP_LARGER(TARNEK_IPP_SLOT_COUNT_AMBIENT_DMAX,                          \
                                        TARNEK_IPP_SLOT_COUNT_DUAL_REFLECTANCE_XTALK))

TARNEK_STATIC_ASSERT(TARNEK_IPP_SLOT_COUNT_HIST_PROCESS == 5u && TARNEK_IPP_SLOT_COUNT_XTALK_CALIBRATION == 1u &&
                         TARNEK_IPP_SLOT_COUNT_AMBIENT_DMAX == 4u &&
                         TARNEK_IPP_SLOT_COUNT_DUAL_REFLECTANCE_XTALK == 3u,
                     "the kernel driver sends 5, 1, 4 and 3 slots");

/* Every line is well formed: a record's used bytes lie in it, a scalar fills the slot's first bytes. */
#define TARNEK_IPP_CHECK_SLOT(name, kind, type, used)                                                 \
    TARNEK_STATIC_ASSERT((TARNEK_IPP_SLOT_##kind == TARNEK_IPP_SLOT_RECORD && (used) > 0u &&           \
                          (used) <= sizeof(type)) ||                                                  \
                             (TARNEK_IPP_SLOT_##kind == TARNEK_IPP_SLOT_U16 && sizeof(type) == 2u &&  \
                              (used) == sizeof(type)) ||                                              \
                             (TARNEK_IPP_SLOT_##kind == TARNEK_IPP_SLOT_U8 && sizeof(type) == 1u &&   \
                              (used) == sizeof(type)),                                                \
                         "slot " #name ": the used bytes of a record, or the width of a scalar");
TARNEK_IPP_SLOTS_HIST_PROCESS(TARNEK_IPP_CHECK_SLOT)
TARNEK_IPP_SLOTS_XTALK_CALIBRATION(TARNEK_IPP_CHECK_SLOT)
TARNEK_IPP_SLOTS_AMBIENT_DMAX(TARNEK_IPP_CHECK_SLOT)
TARNEK_IPP_SLOTS_DUAL_REFLECTANCE_XTALK(TARNEK_IPP_CHECK_SLOT)

TARNEK_PROTOCOL_FUNCTION TARNEK_ipp_slot_layout tarnek_ipp_slot_layout_of(const char *name, TARNEK_ipp_slot_kind kind,
                                                                          uint32_t size, uint32_t used,
                                                                          uint32_t align)
{
    TARNEK_ipp_slot_layout layout = {name, kind, size, used, align};
    return layout;
}

/* The layout of slot `slot` of a process, by process number; kind NONE (and the rest 0) past the end of
 * the process's slot table and for a number that is no process. */
#define TARNEK_IPP_SLOT_IF_AT(name, kind, type, used)                                                     \
    if (slot == index) {                                                                                  \
        return tarnek_ipp_slot_layout_of(#name, TARNEK_IPP_SLOT_##kind, (uint32_t)sizeof(type), (uint32_t)(used), \
                                         (uint32_t)TARNEK_IPP_ALIGNOF(type));                             \
    }                                                                                                     \
    ++index;

TARNEK_PROTOCOL_FUNCTION TARNEK_ipp_slot_layout tarnek_ipp_slot_layout(uint32_t process_no, uint32_t slot)
{
    uint32_t index = 0u;
    if (process_no == TARNEK_IPP_PROC_HIST_PROCESS) {
        TARNEK_IPP_SLOTS_HIST_PROCESS(TARNEK_IPP_SLOT_IF_AT)
    } else if (process_no == TARNEK_IPP_PROC_XTALK_CALIBRATION) {
        TARNEK_IPP_SLOTS_XTALK_CALIBRATION(TARNEK_IPP_SLOT_IF_AT)
    } else if (process_no == TARNEK_IPP_PROC_AMBIENT_DMAX) {
        TARNEK_IPP_SLOTS_AMBIENT_DMAX(TARNEK_IPP_SLOT_IF_AT)
    } else if (process_no == TARNEK_IPP_PROC_DUAL_REFLECTANCE_XTALK) {
        TARNEK_IPP_SLOTS_DUAL_REFLECTANCE_XTALK(TARNEK_IPP_SLOT_IF_AT)
    }
    return tarnek_ipp_slot_layout_of("", TARNEK_IPP_SLOT_NONE, 0u, 0u, 0u);
}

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
                             TARNEK_IPP_RECORD_BYTES(HIST_PROCESS),
                     "process 1: the smallest request holds the slot table and the records");
TARNEK_STATIC_ASSERT(TARNEK_IPP_MIN_REQUEST_END(XTALK_CALIBRATION) >=
                         TARNEK_IPP_SLOT_OFFSET(TARNEK_IPP_SLOT_COUNT_XTALK_CALIBRATION),
                     "process 2: the smallest request holds the slot table");
TARNEK_STATIC_ASSERT(TARNEK_IPP_MIN_REQUEST_END(AMBIENT_DMAX) >=
                         TARNEK_IPP_SLOT_OFFSET(TARNEK_IPP_SLOT_COUNT_AMBIENT_DMAX) +
                             TARNEK_IPP_RECORD_BYTES(AMBIENT_DMAX),
                     "process 3: the smallest request holds the slot table and the records");
TARNEK_STATIC_ASSERT(TARNEK_IPP_MIN_REQUEST_END(DUAL_REFLECTANCE_XTALK) >=
                         TARNEK_IPP_SLOT_OFFSET(TARNEK_IPP_SLOT_COUNT_DUAL_REFLECTANCE_XTALK) +
                             TARNEK_IPP_RECORD_BYTES(DUAL_REFLECTANCE_XTALK),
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

/* ---- Little-endian fields ----
 *
 * Reads and writes of a frame's or a record's multi-byte fields at a byte offset: byte by byte, so that
 * no access is misaligned and the wire stays little-endian whatever the host is. Compilers make one load
 * or store of each on a little-endian host. */

TARNEK_PROTOCOL_FUNCTION uint16_t tarnek_get_le16(const uint8_t *bytes, size_t offset)
{
    const uint8_t *p = bytes + offset;
    return (uint16_t)((uint32_t)p[0] | (uint32_t)p[1] << 8u);
}

TARNEK_PROTOCOL_FUNCTION uint32_t tarnek_get_le32(const uint8_t *bytes, size_t offset)
{
    const uint8_t *p = bytes + offset;
    return (uint32_t)p[0] | (uint32_t)p[1] << 8u | (uint32_t)p[2] << 16u | (uint32_t)p[3] << 24u;
}

TARNEK_PROTOCOL_FUNCTION uint64_t tarnek_get_le64(const uint8_t *bytes, size_t offset)
{
    const uint8_t *p = bytes + offset;
    return (uint64_t)p[0] | (uint64_t)p[1] << 8u | (uint64_t)p[2] << 16u | (uint64_t)p[3] << 24u |
           (uint64_t)p[4] << 32u | (uint64_t)p[5] << 40u | (uint64_t)p[6] << 48u | (uint64_t)p[7] << 56u;
}

TARNEK_PROTOCOL_FUNCTION void tarnek_put_le16(uint8_t *bytes, size_t offset, uint16_t value)
{
    uint8_t *p = bytes + offset;
    p[0] = (uint8_t)(value & 0xFFu);
    p[1] = (uint8_t)(value >> 8u);
}

TARNEK_PROTOCOL_FUNCTION void tarnek_put_le32(uint8_t *bytes, size_t offset, uint32_t value)
{
    uint8_t *p = bytes + offset;
    p[0] = (uint8_t)(value & 0xFFu);
    p[1] = (uint8_t)((value >> 8u) & 0xFFu);
    p[2] = (uint8_t)((value >> 16u) & 0xFFu);
    p[3] = (uint8_t)(value >> 24u);
}

TARNEK_PROTOCOL_FUNCTION void tarnek_put_le64(uint8_t *bytes, size_t offset, uint64_t value)
{
    tarnek_put_le32(bytes, offset, (uint32_t)(value & 0xFFFFFFFFu));
    tarnek_put_le32(bytes, offset + 4u, (uint32_t)(value >> 32u));
}

/* ---- The protocol's own names, for C++ ----
 *
 * The buffer size, the channel, the processes and the statuses under the names the protocol gives them.
 * C++ code uses these; C code, and every other number, the prefixed macros above. Nothing else defines
 * a name for them again. */
#ifdef __cplusplus
namespace tarnek::protocol {

inline constexpr uint32_t NL_MSG_BUF_SIZE = TARNEK_NL_MSG_BUF_SIZE;
inline constexpr int IPP_NETLINK_PROTO = TARNEK_IPP_NETLINK_PROTO;

inline constexpr uint8_t IPP_PROC_HIST_PROCESS = TARNEK_IPP_PROC_HIST_PROCESS;
inline constexpr uint8_t IPP_PROC_XTALK_CALIBRATION = TARNEK_IPP_PROC_XTALK_CALIBRATION;
inline constexpr uint8_t IPP_PROC_AMBIENT_DMAX = TARNEK_IPP_PROC_AMBIENT_DMAX;
inline constexpr uint8_t IPP_PROC_DUAL_REFLECTANCE_XTALK = TARNEK_IPP_PROC_DUAL_REFLECTANCE_XTALK;

inline constexpr uint16_t IPP_STATUS_OK = TARNEK_IPP_STATUS_OK;
inline constexpr uint16_t IPP_STATUS_UNKNOWN_PROCESS = TARNEK_IPP_STATUS_UNKNOWN_PROCESS;
inline constexpr uint16_t IPP_STATUS_BAD_PAYLOAD = TARNEK_IPP_STATUS_BAD_PAYLOAD;
inline constexpr uint16_t IPP_STATUS_PROCESS_ERROR_BASE = TARNEK_IPP_STATUS_PROCESS_ERROR_BASE;

}  // namespace tarnek::protocol
#endif

#endif /* TARNEK_PROTOCOL_H */
