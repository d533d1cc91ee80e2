/* Frame constants of the processing protocol between the kernel driver and the service. */
#ifndef TARNEK_PROTOCOL_H
#define TARNEK_PROTOCOL_H

/* Both message buffers: a 16-byte netlink header plus 4096 bytes; also the netlink length of every
 * message the service sends. */
#define TARNEK_NL_MSG_BUF_SIZE 4112u
/* Netlink protocol number of the kernel driver's channel. */
#define TARNEK_IPP_NETLINK_PROTO 38

/* Offsets in a datagram: the netlink header, the 16-byte ipp_header, then 8-byte argument slots. */
#define TARNEK_IPP_HEADER_OFFSET 16u
#define TARNEK_IPP_HEADER_SIZE 16u
#define TARNEK_IPP_SLOT_TABLE_OFFSET 32u
#define TARNEK_IPP_SLOT_SIZE 8u

/* Process numbers. */
#define TARNEK_IPP_PROC_HIST_PROCESS 1u
#define TARNEK_IPP_PROC_XTALK_CALIBRATION 2u
#define TARNEK_IPP_PROC_AMBIENT_DMAX 3u
#define TARNEK_IPP_PROC_DUAL_REFLECTANCE_XTALK 4u

/* Smallest accepted payload_size of each process. */
#define TARNEK_IPP_MIN_PAYLOAD_HIST_PROCESS 592u
#define TARNEK_IPP_MIN_PAYLOAD_XTALK_CALIBRATION 32u
#define TARNEK_IPP_MIN_PAYLOAD_AMBIENT_DMAX 280u
#define TARNEK_IPP_MIN_PAYLOAD_DUAL_REFLECTANCE_XTALK 3176u

/* Reply status codes; a failed processing status s is answered with 256 + s in 16 bits. */
#define TARNEK_IPP_STATUS_OK 0u
#define TARNEK_IPP_STATUS_UNKNOWN_PROCESS 2u
#define TARNEK_IPP_STATUS_BAD_PAYLOAD 3u
#define TARNEK_IPP_STATUS_PROCESS_ERROR_BASE 256u

#endif /* TARNEK_PROTOCOL_H */
