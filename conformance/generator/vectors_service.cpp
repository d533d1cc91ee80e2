// Vectors of whole request datagrams, answered by the service: each process with its records in
// place and at unaligned offsets, every refusal of a malformed request, the statuses of a failed
// processing, and the costliest datagrams of the message fuzz corpus. The reply is compared whole,
// but for its port field, the process id of whoever runs the service.
#include <cstring>

#include "conformance/generator/scenes.h"
#include "conformance/generator/vectors.h"
#include "kernel_double/fixtures.h"
#include "kernel_double.h"

namespace tarnek::conformance::generator {

namespace kd = tarnek::kernel_double;

namespace {

// The shift binds tighter than the OR, so the status is read little-endian: bytes 0xFC 0x00 give
// 252. A reply too short for both bytes gives 0xFFFF, which request() then finds unequal to the
// expected status.
uint16_t status_of(const std::vector<uint8_t> &reply)
{
    return reply.size() >= TARNEK_IPP_STATUS_OFFSET + 2
               ? static_cast<uint16_t>(reply[TARNEK_IPP_STATUS_OFFSET] | reply[TARNEK_IPP_STATUS_OFFSET + 1] << 8)
               : 0xFFFF;
}

// The builder gets the datagram first, and the reply is then held against the expected status; the
// message on a mismatch carries the status that was actually received.
void request(SetBuilder &set, const std::string &what, const std::vector<uint8_t> &datagram, uint16_t status)
{
    const std::vector<uint8_t> reply = set.request(what, datagram);
    expect(status_of(reply) == status, what + ": reply status " + std::to_string(status_of(reply)));
}

// Places records one after the other from a given offset (counted from the slot table), so that an odd
// start and odd-free sizes leave every record misaligned.
class Placer {
public:
    // Keeps a reference, so the frame must outlive the Placer; the callers use it as a temporary
    // within one statement.
    Placer(kd::RequestFrame &frame, uint64_t offset) : frame_(frame), offset_(offset) {}
    template <typename T>
    Placer &record(std::size_t slot, const T &value)
    {
        // The slot gets the current offset and the next record starts right after this one, with
        // no padding: from offset 41, a 6-byte record puts the next at 47. An even size thus keeps
        // an odd offset odd.
        frame_.record_at(slot, offset_, &value, sizeof value);
        offset_ += sizeof value;
        return *this;
    }

private:
    kd::RequestFrame &frame_;
    uint64_t offset_;
};

// Process 1 finds its inputs by slot number, so the numbering here is part of the request. The
// opaque fields get three different nonzero values, so that a cleared or swapped one can be told
// apart.
kd::RequestFrame hist_request(const HistProcessCall &c)
{
    kd::RequestFrame f(TARNEK_IPP_PROC_HIST_PROCESS, TARNEK_IPP_SLOT_COUNT_HIST_PROCESS);
    f.opaque(0x5A, 0x00010001, 0xC0DE);
    f.record(0, c.dmax_cal).record(1, c.dmax_cfg).record(2, c.config).record(3, c.hist).record(4, c.xtalk);
    return f;
}

// The slot table's size plus one: the first odd offset after the table.
constexpr uint64_t odd_after_table(std::size_t slots) { return slots * TARNEK_IPP_SLOT_SIZE + 1; }

// Requests that must succeed. The unaligned ones for processes 1 and 3 carry the same inputs as an
// aligned one before them, so that the placement alone differs.
void processes(SetBuilder &set)
{
    set.ping("the ping the service sends when it starts");
    Hist h = fixtures::measured_histogram();
    add_crosstalk_return(h);
    for (uint8_t generation = 2; generation <= 4; ++generation) {
        request(set, "process 1, generation " + std::to_string(generation) + ", compensation on",
                hist_request(hist_process_call(generation, true, h)).bytes(), TARNEK_IPP_STATUS_OK);
    }
    const HistProcessCall c = hist_process_call(3, true, h);
    kd::RequestFrame odd(TARNEK_IPP_PROC_HIST_PROCESS, TARNEK_IPP_SLOT_COUNT_HIST_PROCESS);
    Placer(odd, odd_after_table(TARNEK_IPP_SLOT_COUNT_HIST_PROCESS))
        .record(0, c.dmax_cal)
        .record(1, c.dmax_cfg)
        .record(2, c.config)
        .record(3, c.hist)
        .record(4, c.xtalk);
    request(set, "process 1, generation 3, compensation on, every record at an odd offset", odd.bytes(),
            TARNEK_IPP_STATUS_OK);
    request(set, "process 2, the fixtures' calibration", fixtures::calibration_request().bytes(), TARNEK_IPP_STATUS_OK);
    kd::RequestFrame odd_calibration(TARNEK_IPP_PROC_XTALK_CALIBRATION, TARNEK_IPP_SLOT_COUNT_XTALK_CALIBRATION);
    Placer(odd_calibration, odd_after_table(TARNEK_IPP_SLOT_COUNT_XTALK_CALIBRATION))
        .record(0, fixtures::calibration_input());
    request(set, "process 2, the input at an odd offset", odd_calibration.bytes(), TARNEK_IPP_STATUS_OK);
    request(set, "process 3, reflectance 17", fixtures::ambient_dmax_request(17).bytes(), TARNEK_IPP_STATUS_OK);
    Hist dmax_hist = fixtures::measured_histogram();
    // This histogram is separate from the one process 1 uses above; the shifted and tail requests
    // below share its changed ambient.
    dmax_hist.ambient_per_bin = 50;
    request(set, "process 3, reflectance 88, in place",
            kd::ambient_dmax_request(88, fixtures::dmax_calibration(), fixtures::dmax_config(), dmax_hist).bytes(),
            TARNEK_IPP_STATUS_OK);
    kd::RequestFrame shifted(TARNEK_IPP_PROC_AMBIENT_DMAX, TARNEK_IPP_SLOT_COUNT_AMBIENT_DMAX);
    shifted.slot_u16(0, 88);
    Placer(shifted, odd_after_table(TARNEK_IPP_SLOT_COUNT_AMBIENT_DMAX))
        .record(1, fixtures::dmax_calibration())
        .record(2, fixtures::dmax_config())
        .record(3, dmax_hist);
    request(set, "process 3, reflectance 88, every record at an odd offset", shifted.bytes(), TARNEK_IPP_STATUS_OK);
    // The DMAX configuration's two unused tail bytes may lie past the datagram: it ends the datagram
    // after its 26 used bytes.
    kd::RequestFrame tail(TARNEK_IPP_PROC_AMBIENT_DMAX, TARNEK_IPP_SLOT_COUNT_AMBIENT_DMAX);
    tail.slot_u16(0, 30).record(1, fixtures::dmax_calibration()).record(3, dmax_hist);
    const TARNEK_dmax_config cfg = fixtures::dmax_config();
    constexpr uint64_t kTailOffset = 240;  // past the histogram, and a datagram above the minimum payload
    tail.record_at(2, kTailOffset, &cfg, TARNEK_DMAX_CONFIG_USED_BYTES);
    // kTailOffset counts from the slot table, while resize() takes the length of the whole
    // datagram, hence the added table offset.
    tail.resize(TARNEK_IPP_SLOT_TABLE_OFFSET + kTailOffset + TARNEK_DMAX_CONFIG_USED_BYTES);
    request(set, "process 3, the DMAX configuration's unused tail past the datagram", tail.bytes(),
            TARNEK_IPP_STATUS_OK);
    request(set, "process 4, direction 1", fixtures::dual_reflectance_request(1).bytes(), TARNEK_IPP_STATUS_OK);
    kd::RequestFrame odd_dual(TARNEK_IPP_PROC_DUAL_REFLECTANCE_XTALK, TARNEK_IPP_SLOT_COUNT_DUAL_REFLECTANCE_XTALK);
    odd_dual.slot_u16(1, 7).slot_u8(2, 0);
    // Slots 1 and 2 hold plain values, so the one record goes into slot 0. An offset of 2 mod 4 is
    // even yet still misaligned for 4-byte members.
    Placer(odd_dual, TARNEK_IPP_SLOT_COUNT_DUAL_REFLECTANCE_XTALK * TARNEK_IPP_SLOT_SIZE + 2)
        .record(0, fixtures::dual_reflectance_histograms());
    request(set, "process 4, direction 0, the record at an offset of 2 mod 4", odd_dual.bytes(), TARNEK_IPP_STATUS_OK);
}

void refusals(SetBuilder &set)
{
    const std::vector<uint8_t> good = fixtures::ambient_dmax_request(17).bytes();
    // 0 and 5 lie just outside the process numbers 1 to 4, and 255 is the largest a byte holds.
    for (const uint8_t process : {0, 5, 255}) {
        std::vector<uint8_t> d = good;
        d[TARNEK_IPP_PROCESS_NO_OFFSET] = process;
        request(set, "process " + std::to_string(process) + ": unknown process, status 2", d,
                TARNEK_IPP_STATUS_UNKNOWN_PROCESS);
    }
    request(set, "a datagram of 10 bytes: the missing header reads as 0, unknown process",
            std::vector<uint8_t>(good.begin(), good.begin() + 10), TARNEK_IPP_STATUS_UNKNOWN_PROCESS);

    Hist dmax_hist = fixtures::measured_histogram();
    // The datagram and its netlink length stay at 16 + 280 = 296 bytes whatever payload is passed,
    // so the cases at 279 and 280 differ in the declared payload alone.
    const auto at_minimum = [&](uint32_t payload) {
        return kd::ambient_dmax_request(17, fixtures::dmax_calibration(), fixtures::dmax_config(), dmax_hist)
            .pad_to(TARNEK_NLMSG_HEADER_SIZE + TARNEK_IPP_MIN_PAYLOAD_AMBIENT_DMAX)
            .payload_size(payload)
            .netlink_length(TARNEK_NLMSG_HEADER_SIZE + TARNEK_IPP_MIN_PAYLOAD_AMBIENT_DMAX)
            .bytes();
    };
    request(set, "process 3, payload 279: below the minimum, status 3",
            at_minimum(TARNEK_IPP_MIN_PAYLOAD_AMBIENT_DMAX - 1), TARNEK_IPP_STATUS_BAD_PAYLOAD);
    request(set, "process 3, payload 280 and netlink length 296: accepted", at_minimum(TARNEK_IPP_MIN_PAYLOAD_AMBIENT_DMAX),
            TARNEK_IPP_STATUS_OK);
    // The limit here is 200 - 16 = 184, below the 280 that process 3 needs at least, so a payload
    // large enough for the process exceeds it.
    request(set, "process 3, payload above the netlink length less 16: status 3",
            kd::ambient_dmax_request(17, fixtures::dmax_calibration(), fixtures::dmax_config(), dmax_hist)
                .netlink_length(200)
                .bytes(),
            TARNEK_IPP_STATUS_BAD_PAYLOAD);
    request(set, "process 3, netlink length 15: the limit wraps, accepted",
            kd::ambient_dmax_request(17, fixtures::dmax_calibration(), fixtures::dmax_config(), dmax_hist)
                .netlink_length(15)
                .bytes(),
            TARNEK_IPP_STATUS_OK);
    std::vector<uint8_t> longer = fixtures::histogram_request(3, true).bytes();
    // The front is a whole process 1 request and the rest is filler, 2 * 4112 = 8224 bytes in all.
    // The title spells these sizes out, so it must follow a change of the buffer size.
    longer.resize(2 * TARNEK_NL_MSG_BUF_SIZE, 0xAB);
    request(set, "process 1, a datagram of 8224 bytes: truncated at 4112, status 3", longer,
            TARNEK_IPP_STATUS_BAD_PAYLOAD);
    kd::RequestFrame no_table(TARNEK_IPP_PROC_DUAL_REFLECTANCE_XTALK, 1);
    // The datagram has room for slot 0 only, while process 4 also takes slots 1 and 2.
    request(set, "process 4, the datagram ends inside the slot table: status 3",
            no_table.payload_size(16 + 8).resize(TARNEK_IPP_SLOT_OFFSET(1)).bytes(), TARNEK_IPP_STATUS_BAD_PAYLOAD);
    kd::RequestFrame outside = kd::ambient_dmax_request(17, fixtures::dmax_calibration(), fixtures::dmax_config(),
                                                        dmax_hist);
    outside.slot_u64(3, 4000);
    request(set, "process 3, the histogram past the end of the datagram: status 3", outside.bytes(),
            TARNEK_IPP_STATUS_BAD_PAYLOAD);
    kd::RequestFrame wrapping = kd::ambient_dmax_request(17, fixtures::dmax_calibration(), fixtures::dmax_config(),
                                                         dmax_hist);
    // This is 2^64 - 8: added to the table's position in 64 bits, it comes out 8 bytes before the
    // table, within the datagram, so a bounds check on the wrapped sum would let it through.
    wrapping.slot_u64(1, 0xFFFFFFFFFFFFFFF8ull);
    request(set, "process 3, a record offset near 2^64 does not wrap into the header: status 3", wrapping.bytes(),
            TARNEK_IPP_STATUS_BAD_PAYLOAD);
}

// A failed processing is reported as the base 256 plus its negative status: -4 gives 252 and -15
// gives 241. The requests are well formed, so they get past the checks that refusals() exercises.
void processing_statuses(SetBuilder &set)
{
    HistProcessCall unknown = hist_process_call(9, false, fixtures::measured_histogram());
    request(set, "process 1, generation 9: processing status -4, reply status 252", hist_request(unknown).bytes(),
            TARNEK_IPP_STATUS_PROCESS_ERROR_BASE - 4);
    Hist no_clock = fixtures::measured_histogram();
    no_clock.oscillator_frequency = 0;
    request(set, "process 1, generation 4, zero oscillator frequency: status -15, reply status 241",
            hist_request(hist_process_call(4, false, no_clock)).bytes(), TARNEK_IPP_STATUS_PROCESS_ERROR_BASE - 15);
}

// The costliest datagrams of the message fuzz corpus, by callgrind on the service thread: 842040cc
// (881,880 instructions for its two copies and the markers around them) and 6cb336ab (475,181).
void corpus(SetBuilder &set, const std::string &source_dir)
{
    for (const char *name : {"842040cc4f4bcf77da1e9e03686415b615cca174", "6cb336ab6b604d7782a973625765269d22c6d24a"}) {
        std::vector<uint8_t> datagram;
        const std::string path = source_dir + "/fuzz/corpus/message/" + name;
        expect(read_file(path, datagram), "cannot read " + path);
        // Goes to the builder directly instead of through request(), as no status is stated for
        // these datagrams. The first eight characters of the file name identify them in the title.
        set.request(std::string("a costliest datagram of the message fuzz corpus (message/") +
                        std::string(name).substr(0, 8) + ")",
                    datagram);
    }
}

}  // namespace

// The ping comes ahead of the rest because processes() begins with it. source_dir is needed by
// corpus() alone and must hold the fuzz directory.
void add_service_vectors(SetBuilder &set, const std::string &source_dir)
{
    processes(set);
    refusals(set);
    processing_statuses(set);
    corpus(set, source_dir);
}

}  // namespace tarnek::conformance::generator
