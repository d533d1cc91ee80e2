/* The public headers compile as C11; the records and the protocol keep their sizes when seen from C. */
#include <stdio.h>

#include "tarnek/tarnek_driver.h"
#include "tarnek/tarnek_protocol.h"

/* Checks from C, at run time, that the records and protocol helpers have the expected sizes and
   byte order. Each mismatch sets the same bad flag, so the run covers all checks before it prints
   one verdict and returns 1 or 0. */
int main(void)
{
    int bad = 0;
    bad |= sizeof(TARNEK_histogram_bin_data) != 172;
    bad |= sizeof(TARNEK_post_process_config) != 64;
    bad |= sizeof(TARNEK_range_results) != 416;
    bad |= sizeof(TARNEK_xtalk_calibration_input) != 536;
    bad |= sizeof(TARNEK_pulse_work_data) != 1528;
    bad |= TARNEK_NL_MSG_BUF_SIZE != 16u + 4096u;
    bad |= tarnek_ipp_datagram_length(TARNEK_IPP_REPLY_PAYLOAD_HIST_PROCESS) != 456u;
    bad |= tarnek_ipp_process_sizes(TARNEK_IPP_PROC_AMBIENT_DMAX).min_payload_size != 280u;
    bad |= tarnek_ipp_slot_layout(TARNEK_IPP_PROC_HIST_PROCESS, 4u).size != sizeof(TARNEK_xtalk_argument);
    bad |= tarnek_ipp_slot_layout(TARNEK_IPP_PROC_AMBIENT_DMAX, 2u).used != TARNEK_DMAX_CONFIG_USED_BYTES;
    bad |= tarnek_ipp_slot_layout(TARNEK_IPP_PROC_DUAL_REFLECTANCE_XTALK, 2u).kind != TARNEK_IPP_SLOT_U8;
    bad |= TARNEK_IPP_SLOT_COUNT_AMBIENT_DMAX != 4u;
    /* The total takes 26 bytes for the middle record, its used bytes and not its full 28: 10 + 26
       + 172 = 208. */
    bad |= TARNEK_IPP_RECORD_BYTES(AMBIENT_DMAX) != 10u + 26u + 172u;
    {
        uint8_t field[4] = {0};
        tarnek_put_le32(field, 0, 0x11223344u);
        /* The value is stored as 44 33 22 11, so the two bytes at offset 2 read back as 0x1122. */
        bad |= field[0] != 0x44u || tarnek_get_le16(field, 2) != 0x1122u;
    }
    if (bad) {
        puts("record sizes or protocol sizes differ in C");
        return 1;
    }
    puts("1 passed, 0 failed");
    return 0;
}
