// The process table: slot layouts, reply offsets and sizes, and the calls of the four processes.
#include "service/process_table.h"

#include "tarnek/tarnek_driver.h"

namespace tarnek::service {

namespace {

// The arguments of a process by their names in the protocol header's slot list, for its run function:
// a record slot gives a pointer to its record type, a scalar slot its value, so that the header alone
// says which slot holds what.
#define TARNEK_SLOT_INDEX(name, kind, type, used) name,
#define TARNEK_SLOT_ARGUMENT(name, kind, type, used) TARNEK_SLOT_ARGUMENT_##kind(name, type)
#define TARNEK_SLOT_ARGUMENT_RECORD(name, type) \
    static type *name(const DecodedArgs &args) { return static_cast<type *>(args.record[Slot::name]); }
#define TARNEK_SLOT_ARGUMENT_U16(name, type) \
    static type name(const DecodedArgs &args) { return args.u16[Slot::name]; }
#define TARNEK_SLOT_ARGUMENT_U8(name, type) \
    static type name(const DecodedArgs &args) { return args.u8[Slot::name]; }
#define TARNEK_PROCESS_ARGUMENTS(arguments, process)                                 \
    struct arguments {                                                               \
        struct Slot {                                                                \
            enum : std::size_t { TARNEK_IPP_SLOTS_##process(TARNEK_SLOT_INDEX) };   \
        };                                                                           \
        TARNEK_IPP_SLOTS_##process(TARNEK_SLOT_ARGUMENT)                             \
    };

TARNEK_PROCESS_ARGUMENTS(HistArgs, HIST_PROCESS)
TARNEK_PROCESS_ARGUMENTS(XtalkCalibrationArgs, XTALK_CALIBRATION)
TARNEK_PROCESS_ARGUMENTS(AmbientDmaxArgs, AMBIENT_DMAX)
TARNEK_PROCESS_ARGUMENTS(DualReflectanceArgs, DUAL_REFLECTANCE_XTALK)

// A row of the table: the sizes of the process and its slot layout, both from the protocol header.
constexpr ProcessEntry row(uint8_t process_no, int8_t (*run)(const DecodedArgs &, uint8_t *))
{
    const TARNEK_ipp_process_sizes sizes = tarnek_ipp_process_sizes(process_no);
    ProcessEntry entry{process_no, sizes.min_payload_size, sizes.reply_payload_size,
                       static_cast<uint8_t>(sizes.slot_count), {}, run};
    for (uint32_t slot = 0; slot < TARNEK_IPP_MAX_SLOTS; ++slot) {
        entry.slots[slot] = tarnek_ipp_slot_layout(process_no, slot);
    }
    return entry;
}

// Points straight into the send buffer, so the processing function writes its result in place and
// nothing is copied afterwards. The offset counts from the start of the buffer, headers included,
// and must suit the alignment of T.
template <typename T>
T *output(uint8_t *nlh_msg_snd, std::size_t offset)
{
    return reinterpret_cast<T *>(nlh_msg_snd + offset);
}

int8_t run_hist_process(const DecodedArgs &args, uint8_t *snd)
{
    using A = HistArgs;
    return TARNEK_hist_process_data(A::dmax_calibration(args), A::dmax_config(args), A::config(args),
                                    A::histogram(args), A::xtalk(args),
                                    output<TARNEK_range_results>(snd, TARNEK_IPP_REPLY_RANGE_RESULTS_OFFSET));
}

int8_t run_xtalk_calibration(const DecodedArgs &args, uint8_t *snd)
{
    using A = XtalkCalibrationArgs;
    return TARNEK_xtalk_calibration_process_data(
        A::calibration_input(args), output<TARNEK_xtalk_bin_data>(snd, TARNEK_IPP_REPLY_XTALK_SHAPE_OFFSET),
        output<TARNEK_xtalk_plane_model>(snd, TARNEK_IPP_REPLY_XTALK_PLANE_OFFSET));
}

int8_t run_ambient_dmax(const DecodedArgs &args, uint8_t *snd)
{
    using A = AmbientDmaxArgs;
    return TARNEK_hist_ambient_dmax(A::target_reflectance(args), A::dmax_calibration(args), A::dmax_config(args),
                                    A::histogram(args), output<int16_t>(snd, TARNEK_IPP_REPLY_AMBIENT_DMAX_OFFSET));
}

int8_t run_dual_reflectance(const DecodedArgs &args, uint8_t *snd)
{
    using A = DualReflectanceArgs;
    return TARNEK_generate_dual_reflectance_xtalk_samples(A::histograms(args), A::value(args),
                                                          A::subtract_direction(args),
                                                          snd + TARNEK_IPP_REPLY_DUAL_REFLECTANCE_OFFSET);
}

constexpr ProcessEntry kProcessTable[] = {
    row(protocol::IPP_PROC_HIST_PROCESS, &run_hist_process),
    row(protocol::IPP_PROC_XTALK_CALIBRATION, &run_xtalk_calibration),
    row(protocol::IPP_PROC_AMBIENT_DMAX, &run_ambient_dmax),
    row(protocol::IPP_PROC_DUAL_REFLECTANCE_XTALK, &run_dual_reflectance),
};

// The table agrees with the protocol: one row per process number from 1 below kProcessCount, in order;
// each row with the protocol's slot count, every slot below it an argument and none past it.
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
        for (std::size_t i = 0; i < TARNEK_IPP_MAX_SLOTS; ++i) {
            if ((entry.slots[i].kind == TARNEK_IPP_SLOT_NONE) != (i >= entry.slot_count)) {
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
            if (entry.slots[i].kind == TARNEK_IPP_SLOT_RECORD) {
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
