// Requests of the histogram processing driver: realistic, constructed, read from files and written back.
#include "bench/process_requests.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>

#include "fixtures.h"
#include "tarnek/tarnek_protocol.h"

namespace fx = tarnek::fixtures;

namespace tarnek::bench {

// Builds ProcessRequest values for the histogram driver, reads them from files, writes them back
// and edits them field by field. The builders start from the fixture records, and the constructed
// ones then overwrite bins, period codes and limits before the request is labelled. The readers
// start from an all-zero request and copy bytes into it through one table of record places, which
// the writer also walks, so a written request reads back record for record. The list of named
// fields addresses the same bytes by offset and width, and a getter and a setter work on them. A
// run of the driver takes a copy, so one request can be used many times.
const char *const kReferenceKind = "generation 3 compensation on";

namespace {

// The driver input of the xtalk_driver fuzz target: selector 0 picks the driver among its 7 entries.
constexpr uint8_t kDriverSelector = 0;
constexpr unsigned kFuzzTargetEntries = 7;
// Sum of the six record sizes without any padding that ProcessRequest may have between them;
// write_request reserves this much plus one selector byte.
constexpr size_t kRecordBytes = sizeof(TARNEK_dmax_calibration_data) + sizeof(TARNEK_dmax_config) +
                                sizeof(TARNEK_post_process_config) + sizeof(TARNEK_histogram_bin_data) +
                                sizeof(TARNEK_xtalk_argument) + sizeof(TARNEK_range_results);

// The records of ProcessRequest in argument order, as (offset, size) pairs.
struct RecordPlace {
    size_t offset;
    size_t size;
};
// The order matters twice: decode_datagram uses the index as the slot number, and the fuzz input
// holds the records back to back in this order. Offsets come from offsetof because the struct may
// pad between records while the file does not.
constexpr RecordPlace kPlaces[] = {
    {offsetof(ProcessRequest, dmax_cal), sizeof(TARNEK_dmax_calibration_data)},
    {offsetof(ProcessRequest, dmax_cfg), sizeof(TARNEK_dmax_config)},
    {offsetof(ProcessRequest, config), sizeof(TARNEK_post_process_config)},
    {offsetof(ProcessRequest, hist), sizeof(TARNEK_histogram_bin_data)},
    {offsetof(ProcessRequest, xtalk), sizeof(TARNEK_xtalk_argument)},
    {offsetof(ProcessRequest, results), sizeof(TARNEK_range_results)},
};

// Viewing the struct as uint8_t lets the readers and set_field write at any byte offset; the const
// overload gives the writer and field_value the same view without write access.
uint8_t *bytes_of(ProcessRequest &r) { return reinterpret_cast<uint8_t *>(&r); }
const uint8_t *bytes_of(const ProcessRequest &r) { return reinterpret_cast<const uint8_t *>(&r); }

// memset clears padding bytes as well as members. That matters because write_request copies whole
// records, padding included, and because the readers leave whatever the input does not supply at
// zero.
ProcessRequest zeroed_request()
{
    ProcessRequest r;
    std::memset(static_cast<void *>(&r), 0, sizeof r);
    return r;
}

}  // namespace

// The results record is not filled from a fixture, so it stays all zero, its entry count and
// capacity included.
ProcessRequest realistic_request(uint8_t generation, bool xtalk, uint32_t target_bin, int32_t ambient)
{
    ProcessRequest r = zeroed_request();
    r.dmax_cal = fx::dmax_calibration();
    r.dmax_cfg = fx::dmax_config();
    r.config = fx::post_process_config(generation, xtalk);
    r.hist = fx::measured_histogram(target_bin, ambient);
    r.xtalk = fx::xtalk_argument();
    return r;
}

namespace {

ProcessRequest realistic(uint8_t generation, bool xtalk, uint32_t target_bin = 10, int32_t ambient = 50)
{
    return realistic_request(generation, xtalk, target_bin, ambient);
}

// The digit is made by adding to '0', so this holds for generations 0 to 9 only. For 3 with
// compensation it yields exactly the text of kReferenceKind, so a change of wording here must be
// made there too.
std::string kind_name(uint8_t generation, bool xtalk)
{
    return std::string("generation ") + char('0' + generation) + (xtalk ? " compensation on" : " compensation off");
}

// Six distinct group codes and no ambient group: all 24 bins are ranged.
void use_all_bins(TARNEK_histogram_bin_data &h)
{
    for (uint8_t g = 0; g < TARNEK_GROUPS; ++g) {
        h.group_code[g] = g;
        h.group_repeats[g] = 1;
    }
    h.ambient_bin_count = 0;
}

// Bins above a fixed threshold of 100 where pattern has a 1, empty elsewhere, without ambient light.
void flag_bins(ProcessRequest &r, const char *pattern)
{
    use_all_bins(r.hist);
    r.hist.ambient_per_bin = 0;
    r.config.min_signal_threshold = 100;
    for (uint32_t i = 0; i < TARNEK_HIST_BINS; ++i) {
        // The step of 37 gives each filled bin a different height: bin 0 holds 1000, bin 1 holds
        // 1037 and bin 23 holds 1851, all above the threshold of 100.
        r.hist.bin_data[i] = pattern[i] == '1' ? 1000 + int32_t(i) * 37 : 0;
    }
}

// A VCSEL period code whose period of 2 x code + 2 bins is far longer than the 24 bins held.
constexpr uint8_t kLongestPeriodCode = 126;

void add(std::vector<LabelledRequest> &out, const std::string &what, const ProcessRequest &r)
{
    out.push_back({"constructed|" + what, r});
}

// A path that cannot be examined counts as no directory, so add_requests_from goes on to try it as
// a file. stat follows symbolic links, so a link to a folder is a folder here.
bool is_directory(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file that cannot be opened gives an empty vector, the same as an empty file, and both decoders
// refuse that.
std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lowest byte first, whatever the byte order of the host: bytes 01 02 followed by six zeros give
// 0x0201 = 513. The caller must make sure that eight bytes exist from at onwards.
uint64_t read_u64(const std::vector<uint8_t> &bytes, size_t at)
{
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i) {
        // Each byte is widened to 64 bits before the shift; as an int it could not be shifted by
        // up to 56.
        v |= uint64_t{bytes[at + i]} << (8 * i);
    }
    return v;
}

// The records of a process-1 datagram, each from its slot, as much of it as the datagram holds.
bool decode_datagram(const std::vector<uint8_t> &bytes, ProcessRequest &r)
{
    constexpr size_t kSlots = TARNEK_IPP_SLOT_COUNT_HIST_PROCESS;
    // The length test comes first so that the process number is read only from a datagram that
    // reaches past its slot table, which also covers the read_u64 calls below.
    if (bytes.size() < TARNEK_IPP_SLOT_OFFSET(kSlots) ||
        bytes[TARNEK_IPP_PROCESS_NO_OFFSET] != TARNEK_IPP_PROC_HIST_PROCESS) {
        return false;
    }
    r = zeroed_request();
    // Slot offsets count from the start of the slot table, not of the datagram, so the room is
    // measured from there too.
    const size_t room = bytes.size() - TARNEK_IPP_SLOT_TABLE_OFFSET;
    for (size_t slot = 0; slot < kSlots; ++slot) {
        const uint64_t offset = read_u64(bytes, TARNEK_IPP_SLOT_OFFSET(slot));
        // An offset equal to room leaves no byte to read and is refused as well. The test also
        // keeps room - offset below from wrapping round. By then r is already zeroed and may hold
        // earlier records.
        if (offset >= room) {
            return false;
        }
        // A record cut off by the end of the datagram keeps zeros in its tail: with room 100 and
        // offset 90, ten bytes are copied.
        const size_t take = std::min<size_t>(kPlaces[slot].size, room - offset);
        std::memcpy(bytes_of(r) + kPlaces[slot].offset, bytes.data() + TARNEK_IPP_SLOT_TABLE_OFFSET + offset, take);
    }
    return true;
}

// The records of a fuzz input, read as the fuzz target reads them: bytes past the end read as 0.
bool decode_fuzz_input(const std::vector<uint8_t> &bytes, ProcessRequest &r)
{
    // The first byte counts modulo 7, so 0, 7 and 14 all select the driver, while 1 does not.
    if (bytes.empty() || bytes[0] % kFuzzTargetEntries != kDriverSelector) {
        return false;
    }
    r = zeroed_request();
    size_t at = 1;
    for (const RecordPlace &place : kPlaces) {
        // Once at has passed the end, take is 0; without that test the unsigned subtraction would
        // wrap round.
        const size_t take = at < bytes.size() ? std::min(place.size, bytes.size() - at) : 0;
        if (take > 0) {
            std::memcpy(bytes_of(r) + place.offset, bytes.data() + at, take);
        }
        // Advances by the full record size even after a short copy, so that every later record
        // finds at beyond the end and stays zero.
        at += place.size;
    }
    return true;
}

// The name is made by stringizing, so FIELD(hist, first_bin) is called "hist.first_bin". The
// ProcessRequest{} inside sizeof is never evaluated; it only supplies the type of the field.
#define FIELD(record, field)                                                                                   \
    {#record "." #field, uint32_t(offsetof(ProcessRequest, record.field)),                                     \
     uint32_t(sizeof(ProcessRequest{}.record.field))}
// The offset is that of the array plus i elements, so element 3 of an array of 4-byte values lies
// 12 bytes in. The index must be written as a literal, since its text becomes part of the name.
#define ELEMENT(record, field, i)                                                                              \
    {#record "." #field "[" #i "]",                                                                            \
     uint32_t(offsetof(ProcessRequest, record.field) + (i) * sizeof(ProcessRequest{}.record.field[0])),       \
     uint32_t(sizeof(ProcessRequest{}.record.field[0]))}
#define SIX(record, field) ELEMENT(record, field, 0), ELEMENT(record, field, 1), ELEMENT(record, field, 2), \
                           ELEMENT(record, field, 3), ELEMENT(record, field, 4), ELEMENT(record, field, 5)
#define TWELVE(record, field) SIX(record, field), ELEMENT(record, field, 6), ELEMENT(record, field, 7), \
                              ELEMENT(record, field, 8), ELEMENT(record, field, 9), ELEMENT(record, field, 10), \
                              ELEMENT(record, field, 11)

// Names are string literals, so their pointers stay valid for the whole run. Offsets and widths
// follow the struct at compile time, but a new field must be added to the list by hand.
std::vector<RequestField> make_fields()
{
    std::vector<RequestField> fields = {
        FIELD(dmax_cal, ref_spad_count), FIELD(dmax_cal, ref_signal_rate), FIELD(dmax_cal, ref_distance_mm),
        FIELD(dmax_cal, ref_reflectance), FIELD(dmax_cal, signal_scale),
        FIELD(dmax_cfg, signal_noise_sigma), FIELD(dmax_cfg, min_total_events), FIELD(dmax_cfg, min_pulse_events),
        FIELD(dmax_cfg, dmax_spad_count), FIELD(dmax_cfg, ambient_rate_limit),
        ELEMENT(dmax_cfg, dmax_reflectance, 0), ELEMENT(dmax_cfg, dmax_reflectance, 4),
        FIELD(config, algo_generation), FIELD(config, target_order), FIELD(config, gen2_detect_half_width),
        FIELD(config, gen2_range_half_width), FIELD(config, ambient_estimation_mode),
        FIELD(config, ambient_threshold_sigma), FIELD(config, signal_threshold_sigma),
        FIELD(config, threshold_ambient_gain), FIELD(config, min_signal_threshold),
        FIELD(config, zero_crossing_min_step), FIELD(config, min_signal_events), FIELD(config, sigma_estimator_ref),
        FIELD(config, max_sigma), FIELD(config, range_offset_mm), FIELD(config, range_gain),
        FIELD(config, min_phase_margin), FIELD(config, max_phase_margin), FIELD(config, xtalk_compensation_enable),
        FIELD(config, xtalk_plane_offset), FIELD(config, xtalk_plane_x_gradient),
        FIELD(config, xtalk_plane_y_gradient), FIELD(config, xtalk_monitor_min_range_mm),
        FIELD(config, xtalk_monitor_max_range_mm), FIELD(config, xtalk_monitor_max_sigma),
        FIELD(hist, first_bin), FIELD(hist, bin_capacity), FIELD(hist, bin_count), FIELD(hist, ambient_bin_count),
        SIX(hist, group_code), SIX(hist, group_repeats),
        ELEMENT(hist, bin_data, 0), ELEMENT(hist, bin_data, 1), ELEMENT(hist, bin_data, 2),
        ELEMENT(hist, bin_data, 3), ELEMENT(hist, bin_data, 4), ELEMENT(hist, bin_data, 5),
        ELEMENT(hist, bin_data, 6), ELEMENT(hist, bin_data, 7), ELEMENT(hist, bin_data, 8),
        ELEMENT(hist, bin_data, 9), ELEMENT(hist, bin_data, 10), ELEMENT(hist, bin_data, 11),
        ELEMENT(hist, bin_data, 12), ELEMENT(hist, bin_data, 13), ELEMENT(hist, bin_data, 14),
        ELEMENT(hist, bin_data, 15), ELEMENT(hist, bin_data, 16), ELEMENT(hist, bin_data, 17),
        ELEMENT(hist, bin_data, 18), ELEMENT(hist, bin_data, 19), ELEMENT(hist, bin_data, 20),
        ELEMENT(hist, bin_data, 21), ELEMENT(hist, bin_data, 22), ELEMENT(hist, bin_data, 23),
        FIELD(hist, spad_count), FIELD(hist, reference_phase), FIELD(hist, phase_start_bin),
        FIELD(hist, reference_start_bin), FIELD(hist, pulse_width), FIELD(hist, vcsel_period),
        FIELD(hist, oscillator_frequency), FIELD(hist, periods_elapsed), FIELD(hist, measurement_duration),
        FIELD(hist, ambient_per_bin), FIELD(hist, roi_centre_spad), FIELD(hist, roi_size),
        FIELD(xtalk, shape.bin_count), TWELVE(xtalk, shape.bin_data), FIELD(xtalk, shape.zero_distance_phase),
        FIELD(xtalk, shape.reference_phase), FIELD(xtalk, shape.phase_start_bin),
        FIELD(xtalk, shape.reference_start_bin),
        FIELD(results, entry_count), FIELD(results, entry_capacity),
    };
    return fields;
}

#undef TWELVE
#undef SIX
#undef ELEMENT
#undef FIELD

}  // namespace

int8_t process(const ProcessRequest &request)
{
    // The copy takes the driver's in-place changes and its results, and is dropped on return; only
    // the status comes back.
    ProcessRequest r = request;
    return TARNEK_hist_process_data(&r.dmax_cal, &r.dmax_cfg, &r.config, &r.hist, &r.xtalk, &r.results);
}

std::vector<LabelledRequest> realistic_requests()
{
    std::vector<LabelledRequest> out;
    // Gives 3 generations x 2 compensation settings x 14 bins x 3 ambient levels = 252 requests,
    // always in the same order.
    for (uint8_t generation : {uint8_t{2}, uint8_t{3}, uint8_t{4}}) {
        for (bool xtalk : {false, true}) {
            for (uint32_t bin = 3; bin <= 16; ++bin) {
                for (int32_t ambient : {10, 50, 200}) {
                    out.push_back({"realistic|" + kind_name(generation, xtalk) + "|bin " + std::to_string(bin) +
                                       " ambient " + std::to_string(ambient),
                                   realistic(generation, xtalk, bin, ambient)});
                }
            }
        }
    }
    return out;
}

// Returns 28 requests: 12 from the half widths, 2 from the alternating peaks, and 7 for each of
// generations 3 and 4. Each starts from a fresh realistic request, so no change carries over to
// the next.
std::vector<LabelledRequest> constructed_requests()
{
    std::vector<LabelledRequest> out;
    // Generation 2: window sums whose half widths go round the 20 or 24 bins many times.
    for (const uint8_t detect : {uint8_t{255}, uint8_t{239}}) {
        for (const uint8_t range : {uint8_t{255}, uint8_t{239}, uint8_t{19}}) {
            for (const bool all_bins : {false, true}) {
                ProcessRequest r = realistic(2, true);
                r.config.gen2_detect_half_width = detect;
                r.config.gen2_range_half_width = range;
                if (all_bins) {
                    use_all_bins(r.hist);
                }
                add(out,
                    "generation 2 compensation on, half widths " + std::to_string(detect) + " and " +
                        std::to_string(range) + (all_bins ? ", 24 bins" : ", 20 bins"),
                    r);
            }
        }
    }
    // Generation 2 with a peak at every other bin over no ambient: the most candidates, each with a sigma,
    // a phase and a window that goes round the bins.
    for (const uint8_t range : {uint8_t{1}, uint8_t{255}}) {
        ProcessRequest r = realistic(2, true);
        // Fills the twelve even bins, from 1000 in bin 0 to 1814 in bin 22. The settings below
        // must follow this call only where flag_bins writes the same field, which the half widths
        // and limits here are not.
        flag_bins(r, "101010101010101010101010");
        r.config.gen2_detect_half_width = 0;
        r.config.gen2_range_half_width = range;
        r.config.signal_threshold_sigma = 0;
        r.config.min_signal_events = -1;
        r.config.max_sigma = 0xFFFF;
        add(out, "generation 2 compensation on, a peak at every other bin, range half width " + std::to_string(range), r);
    }
    // Generations 3 and 4: a period of 254 bins over the 24 held, so that the scans run over the whole
    // period; one pulse that runs from bin 1 round the period (its window takes the widest filter), or
    // eight pulses of which the last does, or eight short ones.
    struct Layout {
        const char *name;
        const char *pattern;
        uint8_t period_code;
    };
    const Layout layouts[] = {
        {"one pulse round a period of 254 bins", "101111111111111111111111", kLongestPeriodCode},
        {"eight pulses, the last round a period of 254 bins", "101010101010101011111111", kLongestPeriodCode},
        {"eight pulses, the last round a period of 40 bins", "101010101010101011111111", 19},
        {"twelve short pulses in a period of 24 bins", "010101010101010101010101", 11},
        {"eight pulses of three bins in a period of 254 bins", "011101110111011101110111", kLongestPeriodCode},
    };
    for (const uint8_t generation : {uint8_t{3}, uint8_t{4}}) {
        for (const Layout &layout : layouts) {
            ProcessRequest r = realistic(generation, true);
            flag_bins(r, layout.pattern);
            // The period is 2 x code + 2 bins: code 126 gives 254, 19 gives 40 and 11 gives 24,
            // the lengths named in the layouts.
            r.hist.vcsel_period = layout.period_code;
            add(out, kind_name(generation, true) + ", " + layout.name, r);
        }
        // Eight pulses of one bin each near the 32-bit limit, the strongest last and ordered by signal, so
        // that the ordering turns them round (28 exchanges) and every square root takes its longest path.
        for (const uint8_t period_code : {uint8_t{11}, kLongestPeriodCode}) {
            ProcessRequest r = realistic(generation, true);
            flag_bins(r, "010101010101010101000000");
            for (uint32_t i = 1; i < TARNEK_HIST_BINS; i += 2) {
                // Heights grow with the bin number yet stay inside int32_t: bin 1 holds
                // 1,090,519,040 and bin 23 holds 1,459,617,792, below the limit of 2,147,483,647.
                r.hist.bin_data[i] = (1 << 30) + int32_t(i) * (1 << 24);
            }
            r.hist.vcsel_period = period_code;
            r.config.target_order = 2;
            r.config.ambient_estimation_mode = 2;
            r.config.min_signal_events = 0;
            r.config.max_sigma = 0;
            add(out, kind_name(generation, true) + ", eight strong pulses the sort turns round, period code " +
                         std::to_string(period_code),
                r);
        }
    }
    return out;
}

// The datagram is tried first because its test is the stricter one; the fuzz test looks at a
// single byte and would accept a datagram that happens to begin with a multiple of 7. On false the
// request may already have been overwritten, so callers should not use it.
bool read_request(const std::string &path, ProcessRequest &request)
{
    const std::vector<uint8_t> bytes = read_file(path);
    return decode_datagram(bytes, request) || decode_fuzz_input(bytes, request);
}

void add_requests_from(const std::string &path, const std::string &prefix, std::vector<LabelledRequest> &out)
{
    if (!is_directory(path)) {
        // Left unset, as it is used only when read_request succeeds; a file of another kind or a
        // missing path adds nothing and reports nothing.
        ProcessRequest r;
        if (read_request(path, r)) {
            out.push_back({prefix + "|" + path, r});
        }
        return;
    }
    std::vector<std::string> names;
    if (DIR *dir = opendir(path.c_str())) {
        while (const dirent *e = readdir(dir)) {
            // Skipping names that begin with a dot leaves out hidden files and also "." and "..",
            // without which the recursion would never end. Names that merely begin with README,
            // such as README.md, are skipped too.
            if (e->d_name[0] != '.' && std::strncmp(e->d_name, "README", 6) != 0) {
                names.push_back(e->d_name);
            }
        }
        // Closed before the recursion starts, so nested folders do not hold several directory
        // streams open at once.
        closedir(dir);
    }
    // readdir promises no order; sorting makes the requests come out in the same order on each run
    // over the same files.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        add_requests_from(path + "/" + name, prefix, out);
    }
}

// Replaces an existing file. If the file cannot be opened, the stream is already in a failed
// state, the write does nothing and the result is false.
bool write_request(const std::string &path, const ProcessRequest &request)
{
    std::vector<uint8_t> bytes{kDriverSelector};
    bytes.reserve(1 + kRecordBytes);
    for (const RecordPlace &place : kPlaces) {
        const uint8_t *p = bytes_of(request) + place.offset;
        bytes.insert(bytes.end(), p, p + place.size);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

const std::vector<RequestField> &request_fields()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<RequestField> fields = make_fields();
    return fields;
}

// Copies the field into the low bytes of a zeroed 64-bit value, which relies on a little-endian
// host and a width of at most 8. Signed fields are not sign-extended: -1 in a 4-byte field reads
// as 4294967295.
uint64_t field_value(const ProcessRequest &request, const RequestField &field)
{
    uint64_t v = 0;
    std::memcpy(&v, bytes_of(request) + field.offset, field.width);
    return v;
}

// Stores only the low bytes that fit, again on a little-endian host: 0x1FF written to a 1-byte
// field leaves 0xFF. Neighbouring fields are untouched, and a value from field_value goes back
// unchanged.
void set_field(ProcessRequest &request, const RequestField &field, uint64_t value)
{
    std::memcpy(bytes_of(request) + field.offset, &value, field.width);
}

}  // namespace tarnek::bench
