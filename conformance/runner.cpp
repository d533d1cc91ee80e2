// tarnek_conformance: runs frozen conformance sets against the tarnek_driver.so it is linked with.
// Every vector's export is called directly on its records; request datagrams go through the service
// over a socket pair where this process can take the service's socket. One line per failing vector,
// then "N passed, N failed"; exit status 0 when every vector run matched, 1 on any difference, 2 for a
// set that is not a frozen one (or edited) and for a wrong command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "conformance/calls.h"
#include "conformance/frozen_sets.h"
#include "conformance/layouts.h"
#include "conformance/service_channel.h"
#include "conformance/vector_set.h"
#include "tarnek/tarnek_protocol.h"

using namespace tarnek::conformance;

namespace {

// Status 1 is decided after every set has run, status 2 before the first vector runs. Skipped
// request vectors affect neither.
constexpr int kExitDifferent = 1;
constexpr int kExitRefused = 2;

struct Options {
    bool unfrozen = false;    // accept a set that is not (yet) frozen, e.g. a new version being made
    bool no_service = false;  // skip the request datagrams
    bool verbose = false;     // a line for every vector, passed ones too
    std::vector<std::string> folders;
};

void usage()
{
    std::fprintf(stderr,
                 "usage: tarnek_conformance [--no-service] [--verbose] [--unfrozen] SET_FOLDER...\n"
                 "  SET_FOLDER    a folder with digest.txt and vectors.bin, e.g. conformance/v1\n"
                 "  --no-service  do not start the service; its request vectors are skipped\n"
                 "  --verbose     also list the vectors that pass\n"
                 "  --unfrozen    accept a set whose checksum is not one of the frozen sets (a new version\n"
                 "                being made); the checksums of its vectors are still checked\n");
}

// Options and folders may come in any order. An argument that starts with a dash and is not a
// known option makes the command line invalid, so a folder with such a name has to be written as
// ./-name. A command line without a folder is invalid too.
bool parse(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--unfrozen") {
            options.unfrozen = true;
        } else if (arg == "--no-service") {
            options.no_service = true;
        } else if (arg == "--verbose" || arg == "-v") {
            options.verbose = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return false;
        } else {
            options.folders.push_back(arg);
        }
    }
    return !options.folders.empty();
}

std::string vector_name(const Vector &v)
{
    char index[16];
    // Pads to four digits, so index 7 prints as 0007; a larger index simply takes more digits.
    std::snprintf(index, sizeof index, "%04u", v.index);
    return std::string(index) + " " + v.call + " (" + v.what + ")";
}

// A field's value as the set stores it, little-endian, in decimal and hexadecimal, and as a signed
// number where its top bit is set.
std::string field_value(const std::vector<uint8_t> &bytes, std::size_t offset, std::size_t size)
{
    // The two byte strings can differ in length, so a field found in one may lie past the end of
    // the other. Fields wider than 8 bytes do not fit the integer below and get the same text.
    if (offset + size > bytes.size() || size > sizeof(uint64_t)) {
        return "(missing)";
    }
    const uint64_t value = load_le(bytes.data() + offset, size);
    // The longest text is 73 characters plus the terminator: 20 decimal digits, 16 hexadecimal
    // digits, a signed number of 20 characters and the fixed words.
    char text[80];
    const uint64_t sign = uint64_t{1} << (8 * size - 1);
    if ((value & sign) != 0) {
        // Sign extension from the field's own width: for the two-byte value 0xfffe the sign bit is
        // 0x8000, the exclusive or gives 0x7ffe, and subtracting 0x8000 wraps to -2. An 8-byte
        // value comes out with its bits unchanged.
        const auto as_signed = static_cast<long long>((value ^ sign) - sign);
        std::snprintf(text, sizeof text, "%llu (0x%llx, %lld as signed)", static_cast<unsigned long long>(value),
                      static_cast<unsigned long long>(value), as_signed);
    } else {
        std::snprintf(text, sizeof text, "%llu (0x%llx)", static_cast<unsigned long long>(value),
                      static_cast<unsigned long long>(value));
    }
    return text;
}

// When one string is a prefix of the other, the result is the shorter length, which is not an
// index into both. A caller whose strings may differ in length must test for that before using it.
std::size_t first_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return i;
        }
    }
    return n;
}

std::size_t count_differences(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    // Bytes that only the longer string has count as differing: sizes 10 and 8 with one mismatch
    // in the common part give 3.
    std::size_t count = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        count += a[i] != b[i] ? 1 : 0;
    }
    return count;
}

// "results.entries[0].peak_range_mm is 829 (0x33d), expected 828 (0x33c); 3 bytes differ": the first
// differing field of the output, named by where it lies.
std::string describe_difference(const FieldRef &field, std::size_t base, const std::vector<uint8_t> &actual,
                                const std::vector<uint8_t> &expected, const std::string &part)
{
    // The field's offset counts from the start of its record, and base is where that record starts
    // in the whole byte string.
    const std::size_t at = base + field.offset;
    const std::size_t differing = count_differences(actual, expected);
    return part + field.name + " is " + field_value(actual, at, field.size) + ", expected " +
           field_value(expected, at, field.size) + "; " + std::to_string(differing) + " byte" +
           (differing == 1 ? "" : "s") + " differ" + (differing == 1 ? "s" : "");
}

// Expects outputs that differ, since the first differing byte selects the part of the output to
// report.
std::string call_difference(const CallEntry &call, const std::vector<uint8_t> &actual,
                            const std::vector<uint8_t> &expected)
{
    const std::size_t at = first_difference(actual, expected);
    const OutputPlace place = output_place(call, at);
    // Start of the part that holds the byte: if byte 21 differs and lies 5 bytes into its part,
    // the part starts at 16.
    const std::size_t start = at - place.offset;
    if (place.type_name == nullptr) {
        // A result or a value written through a pointer: shown whole when it is a number.
        if (place.size <= sizeof(uint64_t)) {
            return describe_difference({"", 0, place.size}, start, actual, expected, place.part);
        }
        // Too wide to show as one number, so only the differing byte is printed. The base is
        // therefore the byte itself, not the start of the part.
        return describe_difference({" byte " + std::to_string(place.offset), 0, 1}, at, actual, expected,
                                   place.part);
    }
    // The lookup works on offsets within the record, so it gets the place's offset and the result
    // is added to the record's start again.
    const FieldRef field = field_at(layout_named(place.type_name), place.offset);
    return describe_difference(field, start, actual, expected, place.part + ".");
}

std::string reply_difference(const std::vector<uint8_t> &actual, const std::vector<uint8_t> &expected)
{
    std::string prefix;
    if (actual.size() != expected.size()) {
        prefix = "reply of " + std::to_string(actual.size()) + " bytes, expected " +
                 std::to_string(expected.size()) + "; ";
    }
    const std::size_t at = first_difference(actual, expected);
    // No byte of the common part differs, so there is no field to name. An empty reply ends here
    // too.
    if (at == actual.size() || at == expected.size()) {
        return prefix + "the shorter one is a prefix of the other";
    }
    // The layout follows the expected reply, because the process number in the actual one may
    // itself be the difference. An expected reply too short to hold the number is looked up as
    // process 0.
    const unsigned process_no = expected.size() > TARNEK_IPP_PROCESS_NO_OFFSET ? expected[TARNEK_IPP_PROCESS_NO_OFFSET] : 0;
    const FieldRef field = field_at(reply_layout(process_no), at);
    return prefix + describe_difference(field, 0, actual, expected, "reply.");
}

// Runs the vectors of all sets through one service channel and keeps the totals. Each vector adds
// to exactly one of passed, failed and skipped. Call finish() after the last vector and before
// printing the totals.
class Run {
public:
    explicit Run(const Options &options) : options_(options) {}

    void vector(const Vector &v)
    {
        if (v.call == kDatagramCall || v.call == kPingCall) {
            service_vector(v);
            return;
        }
        const CallEntry *call = find_call(v.call);
        if (call == nullptr) {
            fail(v, "this runner does not know the call");
            return;
        }
        // Both sizes are checked before the call, so the export never runs on an input of the
        // wrong length.
        if (v.input.size() != call->input_size() || v.output.size() != call->output_size()) {
            fail(v, "input of " + std::to_string(v.input.size()) + " and output of " + std::to_string(v.output.size()) +
                        " bytes, the call takes " + std::to_string(call->input_size()) + " and gives " +
                        std::to_string(call->output_size()));
            return;
        }
        const CallOutcome outcome = run_call(*call, v.input);
        // Tested ahead of the output: a call that writes to a read-only argument fails even when
        // its output matches. Only the first such argument is named.
        if (!outcome.changed_inputs.empty()) {
            fail(v, "changed its read-only argument " + outcome.changed_inputs.front());
        } else if (outcome.output != v.output) {
            fail(v, call_difference(*call, outcome.output, v.output));
        } else {
            pass(v);
        }
    }

    // Counts of the whole run.
    unsigned passed = 0;
    unsigned failed = 0;
    unsigned skipped = 0;

    void finish()
    {
        // The channel's destructor would stop the service as well; a second stop() finds nothing
        // running or open and does nothing.
        service_.stop();
        if (skipped > 0) {
            std::printf("skipped %u request vectors: %s\n", skipped, skip_reason_.c_str());
        }
    }

private:
    void service_vector(const Vector &v)
    {
        if (!service_ready()) {
            ++skipped;
            return;
        }
        std::vector<uint8_t> reply;
        if (v.call == kPingCall) {
            // A ping vector sends no request and its input is not used: the channel receives the
            // ping while it starts the service.
            reply = service_.ping();
        } else {
            std::string error;
            if (!service_.exchange(v.input, reply, error)) {
                fail(v, error);
                return;
            }
        }
        // The port field is the process id of whoever runs the service; the vectors hold 0 there.
        if (reply.size() >= TARNEK_NLMSG_PID_OFFSET + 4) {
            // The reply is this function's own copy, so clearing the field does not alter what the
            // channel holds. A reply that ends before the field's last byte is compared as it
            // came.
            std::memset(reply.data() + TARNEK_NLMSG_PID_OFFSET, 0, 4);
        }
        if (reply != v.output) {
            fail(v, reply_difference(reply, v.output));
        } else {
            pass(v);
        }
    }

    bool service_ready()
    {
        // The start is attempted once, on the first vector that needs the service, and its outcome
        // holds for the rest of the run. A failed start can wait 10 seconds for a ping, which
        // would otherwise be repeated for each request vector.
        if (!service_tried_) {
            service_tried_ = true;
            if (options_.no_service) {
                skip_reason_ = "--no-service";
            } else if (!service_.start(skip_reason_)) {
                // start() has written its reason into the same string, which is kept as the end of
                // the message.
                skip_reason_ = "the service cannot be reached here: " + skip_reason_;
            }
        }
        return service_.running();
    }

    void pass(const Vector &v)
    {
        ++passed;
        if (options_.verbose) {
            std::printf("pass %s\n", vector_name(v).c_str());
        }
    }

    // Records the failure and returns, so the run goes on to the next vector. Failures are printed
    // with or without --verbose.
    void fail(const Vector &v, const std::string &why)
    {
        ++failed;
        std::printf("FAIL %s: %s\n", vector_name(v).c_str(), why.c_str());
    }

    // Held by reference: the options must outlive the run, as they do in main.
    const Options &options_;
    ServiceChannel service_;
    bool service_tried_ = false;
    std::string skip_reason_;
};

// A set is run only when it is one of the frozen sets (or --unfrozen) and every vector matches its digest.
bool accept_set(const std::string &folder, const LoadedSet &set, const Options &options)
{
    // The checks clear this flag instead of returning, so one attempt lists every problem of the
    // set.
    bool ok = true;
    const char *frozen = frozen_set_checksum(set.version);
    if (frozen == nullptr && !options.unfrozen) {
        std::printf("refused %s: \"%s\" is not a frozen set version of this runner\n", folder.c_str(),
                    set.version.c_str());
        ok = false;
    } else if (frozen != nullptr && set.digest_md5 != frozen && !options.unfrozen) {
        std::printf("refused %s: set %s was edited: digest.txt has checksum %s, the frozen set %s\n", folder.c_str(),
                    set.version.c_str(), set.digest_md5.c_str(), frozen);
        ok = false;
    }
    // Not subject to --unfrozen: a set whose vectors do not match its digest is refused in either
    // mode.
    for (const std::string &problem : check_set(set)) {
        std::printf("refused %s: %s\n", folder.c_str(), problem.c_str());
        ok = false;
    }
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        usage();
        return kExitRefused;
    }
    // Sized up front so that sets[k] belongs to folders[k]; the second loop relies on this to
    // print the folder.
    std::vector<LoadedSet> sets(options.folders.size());
    bool accepted = true;
    for (std::size_t k = 0; k < options.folders.size(); ++k) {
        std::string error;
        if (!read_set(options.folders[k], sets[k], error)) {
            std::printf("refused %s: %s\n", options.folders[k].c_str(), error.c_str());
            accepted = false;
            continue;
        }
        // accept_set stands on the left of the && so that it runs, and prints its findings, even
        // after an earlier folder was refused.
        accepted = accept_set(options.folders[k], sets[k], options) && accepted;
    }
    // One refused folder stops the whole run, including the sets that were accepted, so totals are
    // printed only when all the given sets have run.
    if (!accepted) {
        return kExitRefused;
    }
    Run run(options);
    for (std::size_t k = 0; k < sets.size(); ++k) {
        std::printf("set %s (%s): %zu vectors, checksum %s\n", sets[k].version.c_str(), options.folders[k].c_str(),
                    sets[k].vectors.size(), sets[k].digest_md5.c_str());
        for (const Vector &v : sets[k].vectors) {
            run.vector(v);
        }
    }
    // Comes before the totals so that the line on skipped vectors is printed ahead of them.
    run.finish();
    std::printf("%u passed, %u failed\n", run.passed, run.failed);
    // With 0 failed and 5 skipped the status is still 0; only the line from finish() shows that
    // something was not run.
    return run.failed == 0 ? 0 : kExitDifferent;
}
