// Vectors from the fuzz corpora: the inputs that cost the most instructions, each turned into the call
// its fuzz target makes of it. The targets read their records front to back from the input, zeros past
// its end; the same reading here gives the same arguments.
//
// Chosen by callgrind over each corpus replay (instructions per input, the target's own checks
// included): gen34 a6c0cd32 (883,681, the phase centroid over the whole 16-bit position range),
// 5a65d7e7 (115,747, generation 4) and 6d794985 (97,409, generation 3); gen2 22e5b3cc (124,830);
// xtalk_driver 507ca6c9 (208,712); calibration dual_reflectance (19,963); dmax 0a3bf212 (6,038). The
// datagrams of the message corpus are in the service vectors.
#include <cstdio>
#include <cstdlib>

#include "conformance/generator/vectors.h"
#include "tarnek/tarnek_driver.h"

namespace tarnek::conformance::generator {

namespace {

// The input of a fuzz target, read as the target reads it.
class CorpusInput {
public:
    // Loads the whole file at once. An unreadable input ends the generator with status 1, so no
    // set is produced with a vector silently left out.
    CorpusInput(const std::string &source_dir, const std::string &corpus, const std::string &name)
    {
        const std::string path = source_dir + "/fuzz/corpus/" + corpus + "/" + name;
        if (!read_file(path, bytes_)) {
            std::fprintf(stderr, "conformance generator: cannot read %s\n", path.c_str());
            std::exit(1);
        }
    }

    // The next n bytes, zeros past the end.
    std::vector<uint8_t> take(std::size_t n)
    {
        // Starts as n zeros and fills from the front: with 3 bytes left, take(4) gives those three
        // and a 0. at_ stops at the end of the bytes, so later reads give zeros alone.
        std::vector<uint8_t> out(n, 0);
        for (std::size_t i = 0; i < n && at_ < bytes_.size(); ++i) {
            out[i] = bytes_[at_++];
        }
        return out;
    }
    // Reads one byte and moves on like any other take; past the end it gives 0.
    uint8_t selector() { return take(1)[0]; }
    // Passes over a record that the fuzz target reads but the call does not take, so that the
    // records after it still start at the right byte.
    void skip(std::size_t n) { take(n); }

    // The next n bytes as one argument of the call.
    CorpusInput &into(Args &args, std::size_t n)
    {
        // Returning the reader lets records be chained. The member calls run left to right, so the
        // order of a chain is both input order and argument order.
        const std::vector<uint8_t> b = take(n);
        args.bytes(b.data(), b.size());
        return *this;
    }

private:
    std::vector<uint8_t> bytes_;
    std::size_t at_ = 0;
};

constexpr std::size_t kHist = sizeof(TARNEK_histogram_bin_data);

// The first byte modulo the number of cases picks the case: 1, 9 and 17 all mean case 1 of 8. An
// input used with the wrong helper would be cut into records of another layout, and this stops it.
void expect_selector(uint8_t selector, unsigned count, unsigned target_case, const std::string &name)
{
    expect(selector % count == target_case, "corpus input " + name + " is not the target's case " +
                                                std::to_string(target_case));
}

// Input order and argument order agree here, so each record goes straight into args. The window
// sums are read in a loop because they are three arguments, each with its own size.
void gen2_algorithm(SetBuilder &set, const std::string &dir, const std::string &name)
{
    CorpusInput in(dir, "gen2", name);
    expect_selector(in.selector(), 8, 0, name);
    Args args;
    in.into(args, sizeof(TARNEK_post_process_config)).into(args, kHist).into(args, kHist);
    for (int k = 0; k < 3; ++k) {
        in.into(args, sizeof(TARNEK_window_sums));
    }
    in.into(args, sizeof(TARNEK_gen2_candidates)).into(args, sizeof(TARNEK_range_results));
    set.call("TARNEK_FCTN_00003", "the costliest generation-2 input of the fuzz corpus (gen2/" + name.substr(0, 8) + ")",
             args);
}

// One input layout serves both generations; gen4 picks the expected case, the export and whether
// the bin window record becomes an argument.
void gen34_algorithm(SetBuilder &set, const std::string &dir, const std::string &name, bool gen4)
{
    CorpusInput in(dir, "gen34", name);
    expect_selector(in.selector(), 8, gen4 ? 1 : 0, name);
    Args args;
    in.into(args, sizeof(TARNEK_dmax_calibration_data)).into(args, sizeof(TARNEK_dmax_config));
    in.into(args, sizeof(TARNEK_post_process_config)).into(args, kHist).into(args, kHist);
    in.into(args, sizeof(TARNEK_pulse_work_data));
    if (gen4) {
        in.into(args, sizeof(TARNEK_bin_window_data));
    } else {
        // The generation 3 call has no such argument, yet the record takes up space in the input.
        // Without the skip, the DMAX work data and range results would be read from the wrong
        // place.
        in.skip(sizeof(TARNEK_bin_window_data));
    }
    in.into(args, sizeof(TARNEK_dmax_work)).into(args, sizeof(TARNEK_range_results));
    set.call(gen4 ? "TARNEK_FCTN_00033" : "TARNEK_FCTN_00017",
             std::string("the costliest generation-") + (gen4 ? "4" : "3") + " input of the fuzz corpus (gen34/" +
                 name.substr(0, 8) + ")",
             args);
}

// The lowest bit of a second byte picks between two exports. The values after it are read into
// locals one statement at a time, because C++ does not fix the order in which function arguments
// are evaluated.
void gen34_phase_helper(SetBuilder &set, const std::string &dir, const std::string &name)
{
    CorpusInput in(dir, "gen34", name);
    expect_selector(in.selector(), 8, 6, name);
    const bool bounds = (in.selector() & 1u) != 0;
    const std::vector<uint8_t> a = in.take(4);
    const std::vector<uint8_t> b = in.take(4);
    const uint8_t bin = in.selector();
    const uint8_t period = in.selector();
    const uint8_t clip = in.selector();
    Args args;
    if (bounds) {
        // Four bytes are read for each value but two are passed, the low half on a little-endian
        // host. bin is read without being passed here, as clip is in the other branch, which keeps
        // the cursor in step.
        args.bytes(a.data(), 2).bytes(b.data(), 2).u8(period).u8(clip);
        in.into(args, kHist).into(args, 4);
        set.call("TARNEK_FCTN_00030", "the costliest input of the fuzz corpus (gen34/" + name.substr(0, 8) +
                                          "): a centroid over 65536 positions", args);
    } else {
        args.u8(bin).bytes(a.data(), 4).bytes(b.data(), 4).u8(period);
        // This export takes no histogram, so its bytes are passed over before the last four.
        in.skip(kHist);
        in.into(args, 4);
        set.call("TARNEK_FCTN_00031", "the costliest input of the fuzz corpus (gen34/" + name.substr(0, 8) + ")",
                 args);
    }
}

void driver(SetBuilder &set, const std::string &dir, const std::string &name)
{
    CorpusInput in(dir, "xtalk_driver", name);
    expect_selector(in.selector(), 7, 0, name);
    Args args;
    in.into(args, sizeof(TARNEK_dmax_calibration_data)).into(args, sizeof(TARNEK_dmax_config));
    in.into(args, sizeof(TARNEK_post_process_config)).into(args, kHist);
    in.into(args, sizeof(TARNEK_xtalk_argument)).into(args, sizeof(TARNEK_range_results));
    set.call("TARNEK_hist_process_data",
             "the costliest input of the processing-driver fuzz corpus (xtalk_driver/" + name.substr(0, 8) + ")", args);
}

// The input holds the two-byte value and the direction ahead of the histograms, while the call
// takes them after, so locals keep them until the histograms are in.
void dual_reflectance(SetBuilder &set, const std::string &dir, const std::string &name)
{
    CorpusInput in(dir, "calibration", name);
    expect_selector(in.selector(), 6, 4, name);
    Args args;
    const std::vector<uint8_t> value = in.take(2);
    const uint8_t direction = in.selector();
    in.into(args, sizeof(TARNEK_dual_reflectance_histograms));
    args.bytes(value.data(), 2).u8(direction);
    in.into(args, 176);
    set.call("TARNEK_generate_dual_reflectance_xtalk_samples",
             "the costliest input of the calibration fuzz corpus (calibration/" + name + ")", args);
}

// The input also carries a DMAX work record, which this export does not take; skipping it makes
// the last two bytes the DMAX result argument.
void ambient_dmax(SetBuilder &set, const std::string &dir, const std::string &name)
{
    CorpusInput in(dir, "dmax", name);
    expect_selector(in.selector(), 3, 0, name);
    Args args;
    in.into(args, 2).into(args, sizeof(TARNEK_dmax_calibration_data)).into(args, sizeof(TARNEK_dmax_config));
    in.into(args, kHist);
    in.skip(sizeof(TARNEK_dmax_work));
    in.into(args, 2);
    set.call("TARNEK_hist_ambient_dmax", "the costliest input of the DMAX fuzz corpus (dmax/" + name.substr(0, 8) + ")",
             args);
}

}  // namespace

// The true and false mark generations 4 and 3 for two inputs of the same corpus. Swapping them
// trips the selector check, which wants case 1 for one and case 0 for the other.
void add_corpus_vectors(SetBuilder &set, const std::string &source_dir)
{
    gen34_phase_helper(set, source_dir, "a6c0cd3212528fd8150a362b3a40f6907593a583");
    gen34_algorithm(set, source_dir, "5a65d7e764bb634689a629a4c8571bcea10d0af2", true);
    gen34_algorithm(set, source_dir, "6d79498590a1d0dae978460b97c840e318b85ce7", false);
    gen2_algorithm(set, source_dir, "22e5b3ccaab6a54ed07f0cd2a61022bce99fb4be");
    driver(set, source_dir, "507ca6c90208ed4c7bec51f81c8e8699bbbceae6");
    dual_reflectance(set, source_dir, "dual_reflectance");
    ambient_dmax(set, source_dir, "0a3bf212b96d5d0110e54790199a45a9cdb3966e");
}

}  // namespace tarnek::conformance::generator
