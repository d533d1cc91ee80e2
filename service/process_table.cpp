// The process table: slot layouts, reply offsets and sizes, and the calls of the four processes.
#include "service/process_table.h"

#include "tarnek/tarnek_driver.h"

namespace tarnek::service {

namespace {

// The slots of each process by their index in the request's slot table, shared by the table's rows
// and the run functions; kCount is the length of the process's slot table.
enum class HistSlot : uint8_t { kDmaxCalibration, kDmaxConfig, kConfig, kHistogram, kXtalk, kCount };
enum class XtalkCalibrationSlot : uint8_t { kInput, kCount };
// The enumerator values are the slot indices of the request itself: decode_request reads slot i
// and stores it at index i, so kHistogram, being 3, is fetched from args.record[3]. Inserting or
// reordering names changes which bytes of the request each argument is read from. kCount must stay
// last.
enum class AmbientDmaxSlot : uint8_t { kTargetReflectance, kDmaxCalibration, kDmaxConfig, kHistogram, kCount };
enum class DualReflectanceSlot : uint8_t { kHistograms, kValue, kSubtractDirection, kCount };

template <typename Slot>
constexpr std::size_t index_of(Slot slot)
{
    return static_cast<std::size_t>(slot);
}

// A record that the library needs in full: used equals size, so decode_record refuses the request
// unless the whole T lies inside the datagram. Sizes are kept in 16 bits, so T must be smaller
// than 65536 bytes.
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
    // With used below size, a record whose tail runs past the datagram is still accepted;
    // decode_record then hands over a zero-filled copy of the full size, so the function still
    // gets a pointer to a whole T.
    return SlotSpec{SlotKind::kRecord, static_cast<uint16_t>(sizeof(T)), used, static_cast<uint16_t>(alignof(T))};
}

// Scalars lie inside the slot itself, so the check that the slot table fits already covers them.
// decode_request picks them by kind and never looks at the zero size and used.
constexpr SlotSpec kU16Slot{SlotKind::kU16, 0, 0, 1};
constexpr SlotSpec kU8Slot{SlotKind::kU8, 0, 0, 1};
constexpr SlotSpec kNoSlot{SlotKind::kNone, 0, 0, 1};

// One slot of a row, with the name that places it.
template <typename Slot>
struct NamedSlot {
    Slot slot;
    SlotSpec layout;
};

// A row of the table: the sizes of the process from the protocol, its slots at the indices their names
// give, the others kNoSlot, and the slot count from the slot names.
template <typename Slot, std::size_t N>
constexpr ProcessEntry row(uint8_t process_no, const NamedSlot<Slot> (&slots)[N],
                           int8_t (*run)(const DecodedArgs &, uint8_t *))
{
    // This compares only the number of entries. A slot named twice passes here but leaves another
    // one at kNoSlot, which rows_match_protocol rejects.
    static_assert(N == index_of(Slot::kCount), "a row lists every slot of its process");
    const TARNEK_ipp_process_sizes sizes = tarnek_ipp_process_sizes(process_no);
    ProcessEntry entry{process_no, sizes.min_payload_size, sizes.reply_payload_size, static_cast<uint8_t>(N), {},
                       run};
    // The fill has to come before the placement below, which overwrites the slots that the process
    // has.
    for (SlotSpec &layout : entry.slots) {
        layout = kNoSlot;
    }
    for (const NamedSlot<Slot> &named : slots) {
        entry.slots[index_of(named.slot)] = named.layout;
    }
    return entry;
}

// The cast is unchecked: T must be the type given for this slot in the table's row. The pointer is
// null for a scalar slot, but not for a record slot, because decode_request fails before run is
// called if a record cannot be decoded.
template <typename T, typename Slot>
T *record(const DecodedArgs &args, Slot slot)
{
    return static_cast<T *>(args.record[index_of(slot)]);
}

template <typename Slot>
uint16_t u16(const DecodedArgs &args, Slot slot)
{
    return args.u16[index_of(slot)];
}

template <typename Slot>
uint8_t u8(const DecodedArgs &args, Slot slot)
{
    return args.u8[index_of(slot)];
}

// Points straight into the send buffer, so the processing function writes its result in place and
// nothing is copied afterwards. The offset counts from the start of the buffer, headers included,
// and must suit the alignment of T.
template <typename T>
T *output(uint8_t *nlh_msg_snd, std::size_t offset)
{
    return reinterpret_cast<T *>(nlh_msg_snd + offset);
}

// The returned status decides the reply: 0 sends the range results written here, while any other
// value sends a header-only error and the results stay behind in the buffer.
int8_t run_hist_process(const DecodedArgs &args, uint8_t *snd)
{
    return TARNEK_hist_process_data(record<TARNEK_dmax_calibration_data>(args, HistSlot::kDmaxCalibration),
                                    record<TARNEK_dmax_config>(args, HistSlot::kDmaxConfig),
                                    record<TARNEK_post_process_config>(args, HistSlot::kConfig),
                                    record<const TARNEK_histogram_bin_data>(args, HistSlot::kHistogram),
                                    record<TARNEK_xtalk_argument>(args, HistSlot::kXtalk),
                                    output<TARNEK_range_results>(snd, TARNEK_IPP_REPLY_RANGE_RESULTS_OFFSET));
}

// One input record yields two outputs, the shape and the plane model, which travel in the same
// reply at separate offsets.
int8_t run_xtalk_calibration(const DecodedArgs &args, uint8_t *snd)
{
    return TARNEK_xtalk_calibration_process_data(
        record<const TARNEK_xtalk_calibration_input>(args, XtalkCalibrationSlot::kInput),
        output<TARNEK_xtalk_bin_data>(snd, TARNEK_IPP_REPLY_XTALK_SHAPE_OFFSET),
        output<TARNEK_xtalk_plane_model>(snd, TARNEK_IPP_REPLY_XTALK_PLANE_OFFSET));
}

int8_t run_ambient_dmax(const DecodedArgs &args, uint8_t *snd)
{
    return TARNEK_hist_ambient_dmax(u16(args, AmbientDmaxSlot::kTargetReflectance),
                                    record<const TARNEK_dmax_calibration_data>(args, AmbientDmaxSlot::kDmaxCalibration),
                                    record<const TARNEK_dmax_config>(args, AmbientDmaxSlot::kDmaxConfig),
                                    record<const TARNEK_histogram_bin_data>(args, AmbientDmaxSlot::kHistogram),
                                    output<int16_t>(snd, TARNEK_IPP_REPLY_AMBIENT_DMAX_OFFSET));
}

int8_t run_dual_reflectance(const DecodedArgs &args, uint8_t *snd)
{
    return TARNEK_generate_dual_reflectance_xtalk_samples(
        record<TARNEK_dual_reflectance_histograms>(args, DualReflectanceSlot::kHistograms),
        u16(args, DualReflectanceSlot::kValue), u8(args, DualReflectanceSlot::kSubtractDirection),
        snd + TARNEK_IPP_REPLY_DUAL_REFLECTANCE_OFFSET);
}

constexpr SlotSpec kDmaxCalibrationSlot =
    prefix_record_slot<TARNEK_dmax_calibration_data>(TARNEK_DMAX_CALIBRATION_USED_BYTES);
constexpr SlotSpec kDmaxConfigSlot = prefix_record_slot<TARNEK_dmax_config>(TARNEK_DMAX_CONFIG_USED_BYTES);

// Rows must stand in order of process number, starting at 1, or the check below stops the build.
// The slots within a row may be listed in any order, since row places them by name.
constexpr ProcessEntry kProcessTable[] = {
    row<HistSlot>(TARNEK_IPP_PROC_HIST_PROCESS,
                  {{HistSlot::kDmaxCalibration, kDmaxCalibrationSlot},
                   {HistSlot::kDmaxConfig, kDmaxConfigSlot},
                   {HistSlot::kConfig, record_slot<TARNEK_post_process_config>()},
                   {HistSlot::kHistogram, record_slot<TARNEK_histogram_bin_data>()},
                   {HistSlot::kXtalk, record_slot<TARNEK_xtalk_argument>()}},
                  &run_hist_process),
    row<XtalkCalibrationSlot>(TARNEK_IPP_PROC_XTALK_CALIBRATION,
                              {{XtalkCalibrationSlot::kInput, record_slot<TARNEK_xtalk_calibration_input>()}},
                              &run_xtalk_calibration),
    row<AmbientDmaxSlot>(TARNEK_IPP_PROC_AMBIENT_DMAX,
                         {{AmbientDmaxSlot::kTargetReflectance, kU16Slot},
                          {AmbientDmaxSlot::kDmaxCalibration, kDmaxCalibrationSlot},
                          {AmbientDmaxSlot::kDmaxConfig, kDmaxConfigSlot},
                          {AmbientDmaxSlot::kHistogram, record_slot<TARNEK_histogram_bin_data>()}},
                         &run_ambient_dmax),
    row<DualReflectanceSlot>(TARNEK_IPP_PROC_DUAL_REFLECTANCE_XTALK,
                             {{DualReflectanceSlot::kHistograms, record_slot<TARNEK_dual_reflectance_histograms>()},
                              {DualReflectanceSlot::kValue, kU16Slot},
                              {DualReflectanceSlot::kSubtractDirection, kU8Slot}},
                             &run_dual_reflectance),
};

// The table agrees with the protocol: one row per process number from 1 below kProcessCount, in order;
// each row with the protocol's slot count, each of its slots named exactly once, and no slot past its
// count an argument.
constexpr bool rows_match_protocol()
{
    if (sizeof kProcessTable / sizeof kProcessTable[0] != kProcessCount - 1) {
        return false;
    }
    for (std::size_t row_index = 0; row_index < kProcessCount - 1; ++row_index) {
        const ProcessEntry &entry = kProcessTable[row_index];
        if (entry.process_no != row_index + 1 ||
            entry.slot_count != tarnek_ipp_process_sizes(entry.process_no).slot_count) {
            return false;
        }
        for (std::size_t i = 0; i < kMaxSlots; ++i) {
            // Fails in both directions: a slot below the count without a kind, or one at or past
            // it with a kind. With a count of 1, slot 0 must have a kind and slot 1 must be kNone.
            if ((entry.slots[i].kind == SlotKind::kNone) != (i >= entry.slot_count)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(rows_match_protocol(), "the process table differs from the protocol's processes");

// Aligned copies of all records of one request must fit the copy area.
constexpr bool aligned_copies_fit()
{
    for (const ProcessEntry &entry : kProcessTable) {
        std::size_t total = 0;
        for (std::size_t i = 0; i < entry.slot_count; ++i) {
            if (entry.slots[i].kind == SlotKind::kRecord) {
                // The extra alignment per record covers the worst padding that take_copy_space can
                // add when it rounds up the start: with an alignment of 16, a record after 20 used
                // bytes starts at 32, which costs 12.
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

// The entry is constant static data, so the pointer stays valid. handle_message relies on the null
// result to turn away an unknown number before that number is used as an index into
// min_payload_size.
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
    // A result of 0 sets no lower bound, so it does not show that a process exists; find_process
    // decides that.
    return entry == nullptr ? 0 : entry->min_payload_size;
}

}  // namespace tarnek::service
