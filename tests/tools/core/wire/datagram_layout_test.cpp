// The tool's process table against the protocol header: one row per process, and each ok reply's outputs.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "tools/core/wire/datagram_layout.h"

namespace tarnek::tool {
namespace {

TEST(ProcessTable, HoldsEveryProcessOfTheHeaderOnceInNumberOrder)
{
    // Starting at 0 with a strict comparison rules out process number 0, duplicates and rows out
    // of order.
    unsigned previous = 0;
    for (const ProcessSpec &p : process_table()) {
        EXPECT_GT(p.number, previous) << p.name;
        previous = p.number;
    }
    // Tries each value a byte can hold, in both directions: a process the header knows must be
    // found, and one it does not know must give null. A slot count of zero is how the header's
    // function marks an unknown number.
    for (unsigned number = 0; number <= 0xFF; ++number) {
        const bool in_header = tarnek_ipp_process_sizes(number).slot_count != 0;
        EXPECT_EQ(find_process(number) != nullptr, in_header) << "process " << number;
    }
}

TEST(ProcessTable, SlotsAndSizesAreTheHeaders)
{
    for (const ProcessSpec &p : process_table()) {
        const TARNEK_ipp_process_sizes sizes = tarnek_ipp_process_sizes(p.number);
        EXPECT_EQ(p.arguments.size(), sizes.slot_count) << p.name;
        EXPECT_EQ(p.min_payload, sizes.min_payload_size) << p.name;
        EXPECT_EQ(p.reply_payload, sizes.reply_payload_size) << p.name;
        // The reply length must come to the netlink header plus the full payload, so no limit
        // inside reply_length may cut an ok reply short.
        EXPECT_EQ(reply_length(p.reply_payload), TARNEK_NLMSG_HEADER_SIZE + p.reply_payload)
            << p.name << ": an ok reply is sent whole";
    }
}

// Each output at the header's offset for it, with the bytes it may take there.
struct OutputCase {
    unsigned process;
    const char *name;
    size_t offset;
    // The room up to the next output or the end of the area, which may be larger than the record
    // itself. The shape's area, for instance, runs up to the plane's offset.
    size_t area_bytes;
};

// The order matters: rows are compared one by one with the outputs met while walking the process
// table, so a new output must be inserted at the matching place.
const OutputCase kOutputs[] = {
    {protocol::IPP_PROC_HIST_PROCESS, "results", TARNEK_IPP_REPLY_RANGE_RESULTS_OFFSET, sizeof(TARNEK_range_results)},
    {protocol::IPP_PROC_XTALK_CALIBRATION, "shape", TARNEK_IPP_REPLY_XTALK_SHAPE_OFFSET,
     TARNEK_IPP_REPLY_XTALK_PLANE_OFFSET - TARNEK_IPP_REPLY_XTALK_SHAPE_OFFSET},
    {protocol::IPP_PROC_XTALK_CALIBRATION, "plane", TARNEK_IPP_REPLY_XTALK_PLANE_OFFSET, sizeof(TARNEK_xtalk_plane_model)},
    {protocol::IPP_PROC_AMBIENT_DMAX, "dmax_mm", TARNEK_IPP_REPLY_AMBIENT_DMAX_OFFSET,
     TARNEK_IPP_REPLY_END(AMBIENT_DMAX) - TARNEK_IPP_REPLY_AMBIENT_DMAX_OFFSET},
    {protocol::IPP_PROC_DUAL_REFLECTANCE_XTALK, "output_area", TARNEK_IPP_REPLY_DUAL_REFLECTANCE_OFFSET,
     TARNEK_IPP_REPLY_DUAL_REFLECTANCE_SIZE},
};

TEST(ProcessTable, OutputsAreTheHeadersInTheirOrder)
{
    // Runs on across processes instead of restarting for each, since the expected rows form one
    // flat list.
    size_t i = 0;
    for (const ProcessSpec &p : process_table()) {
        for (const OutputSpec &o : p.outputs) {
            // Must stop the test, because the next line would otherwise read past the end of the
            // expected rows.
            ASSERT_LT(i, std::size(kOutputs)) << "more outputs than the header gives: " << o.name;
            const OutputCase &want = kOutputs[i++];
            EXPECT_EQ(p.number, want.process) << o.name;
            EXPECT_EQ(std::string(o.name), want.name);
            EXPECT_EQ(o.offset, want.offset) << o.name;
            EXPECT_EQ(o.area_bytes, want.area_bytes) << o.name;
        }
    }
    // Catches the opposite case, where the table has fewer outputs than expected and the loop
    // simply ends early.
    EXPECT_EQ(i, std::size(kOutputs));
}

TEST(ProcessTable, OutputsTileTheOkReplyAfterItsSlotArea)
{
    for (const ProcessSpec &p : process_table()) {
        // Restarts for each process. For one without outputs it stays here, so the final check
        // then requires the reply to end exactly at the output area offset.
        size_t end = TARNEK_IPP_REPLY_OUTPUT_AREA_OFFSET;
        for (const OutputSpec &o : p.outputs) {
            // A gap before an output is accepted, but an overlap with the previous area is not.
            EXPECT_GE(o.offset, end) << p.name << " " << o.name << ": after the slot area and the output before";
            // An output is either a record with a layout or a single scalar; a null layout selects
            // the scalar's width.
            const size_t width = o.layout != nullptr ? o.layout->size : kind_width(o.scalar);
            EXPECT_LE(width, o.area_bytes) << p.name << " " << o.name << ": fits its area";
            end = o.offset + o.area_bytes;
        }
        // The offset counts from the start of the datagram, so the netlink header is added to the
        // payload size.
        EXPECT_EQ(end, TARNEK_NLMSG_HEADER_SIZE + p.reply_payload) << p.name << ": the reply ends with its outputs";
    }
}

TEST(ProcessTable, ArgumentsAreTheHeadersSlotsWithTheirRecordLayouts)
{
    for (const ProcessSpec &p : process_table()) {
        for (size_t slot = 0; slot < p.arguments.size(); ++slot) {
            const ArgumentSpec &a = p.arguments[slot];
            // The header's own description of the slot is the reference for the name, the used
            // flag, the kind and the size.
            const TARNEK_ipp_slot_layout want = tarnek_ipp_slot_layout(p.number, static_cast<uint32_t>(slot));
            EXPECT_EQ(std::string(a.name), want.name) << p.name << " slot " << slot;
            EXPECT_EQ(a.used, want.used) << p.name << " " << a.name;
            if (want.kind == TARNEK_IPP_SLOT_RECORD) {
                // Stops the test on a null layout, since the next line dereferences it.
                ASSERT_NE(a.layout, nullptr) << p.name << " " << a.name;
                EXPECT_EQ(a.layout->size, want.size) << p.name << " " << a.name << ": the layout of the slot's type";
            } else {
                // A scalar slot must carry no layout, because a null layout is what marks an
                // argument as scalar.
                EXPECT_EQ(a.layout, nullptr) << p.name << " " << a.name;
                EXPECT_EQ(kind_width(a.scalar), want.size) << p.name << " " << a.name;
            }
        }
    }
}

}  // namespace
}  // namespace tarnek::tool
