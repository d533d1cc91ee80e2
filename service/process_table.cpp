// The process table: slot layouts, reply offsets and sizes, and the calls of the four processes.
#include "service/process_table.h"

#include "tarnek/tarnek_driver.h"
#include "tarnek/tarnek_protocol.h"

namespace tarnek::service {

namespace {

// Output offsets in the send buffer.
constexpr std::size_t kRangeResultsOffset = 40;
constexpr std::size_t kXtalkShapeOffset = 48;
constexpr std::size_t kXtalkPlaneOffset = 296;
constexpr std::size_t kAmbientDmaxOffset = 40;
constexpr std::size_t kDualReflectanceOutputOffset = 40;

template <typename T>
constexpr SlotSpec record_slot()
{
    return SlotSpec{SlotKind::kRecord, static_cast<uint16_t>(sizeof(T)), static_cast<uint16_t>(sizeof(T)),
                    static_cast<uint16_t>(alignof(T))};
}

// A record of which the library reads only the leading used bytes.
template <typename T>
constexpr SlotSpec prefix_record_slot(uint16_t used)
{
    return SlotSpec{SlotKind::kRecord, static_cast<uint16_t>(sizeof(T)), used, static_cast<uint16_t>(alignof(T))};
}

constexpr SlotSpec kU16Slot{SlotKind::kU16, 0, 0, 1};
constexpr SlotSpec kU8Slot{SlotKind::kU8, 0, 0, 1};
constexpr SlotSpec kNoSlot{SlotKind::kU8, 0, 0, 1};

template <typename T>
T *record(const DecodedArgs &args, std::size_t slot)
{
    return static_cast<T *>(args.record[slot]);
}

template <typename T>
T *output(uint8_t *nlh_msg_snd, std::size_t offset)
{
    return reinterpret_cast<T *>(nlh_msg_snd + offset);
}

int8_t run_hist_process(const DecodedArgs &args, uint8_t *snd)
{
    return TARNEK_hist_process_data(record<TARNEK_dmax_calibration_data>(args, 0),
                                    record<TARNEK_dmax_config>(args, 1),
                                    record<TARNEK_post_process_config>(args, 2),
                                    record<const TARNEK_histogram_bin_data>(args, 3),
                                    record<TARNEK_xtalk_argument>(args, 4),
                                    output<TARNEK_range_results>(snd, kRangeResultsOffset));
}

int8_t run_xtalk_calibration(const DecodedArgs &args, uint8_t *snd)
{
    return TARNEK_xtalk_calibration_process_data(record<const TARNEK_xtalk_calibration_input>(args, 0),
                                                 output<TARNEK_xtalk_bin_data>(snd, kXtalkShapeOffset),
                                                 output<TARNEK_xtalk_plane_model>(snd, kXtalkPlaneOffset));
}

int8_t run_ambient_dmax(const DecodedArgs &args, uint8_t *snd)
{
    return TARNEK_hist_ambient_dmax(args.u16[0], record<const TARNEK_dmax_calibration_data>(args, 1),
                                    record<const TARNEK_dmax_config>(args, 2),
                                    record<const TARNEK_histogram_bin_data>(args, 3),
                                    output<int16_t>(snd, kAmbientDmaxOffset));
}

int8_t run_dual_reflectance(const DecodedArgs &args, uint8_t *snd)
{
    return TARNEK_generate_dual_reflectance_xtalk_samples(record<TARNEK_dual_reflectance_histograms>(args, 0),
                                                          args.u16[1], args.u8[2],
                                                          snd + kDualReflectanceOutputOffset);
}

constexpr ProcessEntry kProcessTable[] = {
    {TARNEK_IPP_PROC_HIST_PROCESS, TARNEK_IPP_MIN_PAYLOAD_HIST_PROCESS, 440, 5,
     {prefix_record_slot<TARNEK_dmax_calibration_data>(TARNEK_DMAX_CALIBRATION_USED_BYTES),
      prefix_record_slot<TARNEK_dmax_config>(TARNEK_DMAX_CONFIG_USED_BYTES), record_slot<TARNEK_post_process_config>(),
      record_slot<TARNEK_histogram_bin_data>(), record_slot<TARNEK_xtalk_argument>()},
     &run_hist_process},
    {TARNEK_IPP_PROC_XTALK_CALIBRATION, TARNEK_IPP_MIN_PAYLOAD_XTALK_CALIBRATION, 288, 1,
      {record_slot<TARNEK_xtalk_calibration_input>(), kNoSlot, kNoSlot, kNoSlot, kNoSlot},
     &run_xtalk_calibration},
    {TARNEK_IPP_PROC_AMBIENT_DMAX, TARNEK_IPP_MIN_PAYLOAD_AMBIENT_DMAX, 32, 4,
     {kU16Slot, prefix_record_slot<TARNEK_dmax_calibration_data>(TARNEK_DMAX_CALIBRATION_USED_BYTES),
      prefix_record_slot<TARNEK_dmax_config>(TARNEK_DMAX_CONFIG_USED_BYTES), record_slot<TARNEK_histogram_bin_data>(),
      kNoSlot},
     &run_ambient_dmax},
    {TARNEK_IPP_PROC_DUAL_REFLECTANCE_XTALK, TARNEK_IPP_MIN_PAYLOAD_DUAL_REFLECTANCE_XTALK, 200, 3,
      {record_slot<TARNEK_dual_reflectance_histograms>(), kU16Slot, kU8Slot, kNoSlot, kNoSlot},
     &run_dual_reflectance},
};

// Aligned copies of all records of one request must fit the copy area.
constexpr bool aligned_copies_fit()
{
    for (const ProcessEntry &entry : kProcessTable) {
        std::size_t total = 0;
        for (std::size_t i = 0; i < entry.slot_count; ++i) {
            if (entry.slots[i].kind == SlotKind::kRecord) {
                total += entry.slots[i].size + alignof(std::max_align_t);
            }
        }
        if (total > kAlignedCopyCapacity) {
            return false;
        }
    }
    return true;
}
static_assert(aligned_copies_fit(), "the aligned copy area is too small for a request's records");

}  // namespace

const ProcessEntry *find_process(uint8_t process_no)
{
    for (const ProcessEntry &entry : kProcessTable) {
        if (entry.process_no == process_no) {
            return &entry;
        }
    }
    return nullptr;
}

uint32_t min_payload_size_of(uint8_t process_no)
{
    const ProcessEntry *entry = find_process(process_no);
    return entry == nullptr ? 0 : entry->min_payload_size;
}

}  // namespace tarnek::service
