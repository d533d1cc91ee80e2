// Writes the seed corpora of every fuzz target from the realistic fixtures, in each target's input layout:
// a selector byte that picks the entry point, then the arguments in the order the target reads them.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures.h"

namespace fx = tarnek::fixtures;

namespace {

// Builds one input front to back: the selector first, then each value in the order of the add and
// zeros calls, which return the seed so that they chain.
class Seed {
public:
    explicit Seed(uint8_t selector) { bytes_.push_back(selector); }

    // Appends the value's bytes as they lie in memory, so the argument's type sets the width:
    // uint16_t{17} adds two bytes, whereas a plain 17 would add a whole int and shift everything
    // behind it.
    template <typename T>
    Seed &add(const T &value)
    {
        const auto *p = reinterpret_cast<const uint8_t *>(&value);
        bytes_.insert(bytes_.end(), p, p + sizeof value);
        return *this;
    }

    template <typename T>
    Seed &zeros()
    {
        bytes_.insert(bytes_.end(), sizeof(T), 0);
        return *this;
    }

    const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its own failure
    // counts too, since buffered bytes may be written out only then.
    return std::fclose(f) == 0 && ok;
}

class Corpus {
public:
    Corpus(const std::string &root, const std::string &target) : dir_(root + "/" + target)
    {
        // mkdir also fails when the folder already exists, so its result decides nothing; if a
        // folder could not be made, fopen fails in put and ok() turns false.
        mkdir(root.c_str(), 0755);
        mkdir(dir_.c_str(), 0755);
    }

    // write_file stands before ok_ so that later files are still written after one failure; ok_
    // then stays false.
    void put(const std::string &name, const std::vector<uint8_t> &bytes) { ok_ = write_file(dir_ + "/" + name, bytes) && ok_; }
    void put(const std::string &name, const Seed &seed) { put(name, seed.bytes()); }
    bool ok() const { return ok_; }

private:
    std::string dir_;
    bool ok_ = true;
};

// The loop runs after the copy so that the scaled-down counts are what the bins end up with. The
// division drops the remainder: a shape bin of 100 becomes 12.
TARNEK_histogram_bin_data xtalk_histogram()
{
    TARNEK_xtalk_argument x = fx::xtalk_argument();
    TARNEK_init_histogram_bin_data_struct(0, x.shape.bin_count, &x.histogram);
    TARNEK_copy_xtalk_bin_data_to_histogram_data_struct(&x.shape, &x.histogram);
    for (int i = 0; i < TARNEK_SHAPE_BINS; ++i) {
        x.histogram.bin_data[i] = static_cast<int32_t>(x.shape.bin_data[i] / 8);
    }
    return x.histogram;
}

bool arithmetic(const std::string &root)
{
    Corpus c(root, "arithmetic");
    const TARNEK_histogram_bin_data h = fx::measured_histogram();
    c.put("conversions", Seed(0).add(uint16_t{48288}).add(uint32_t{22236}).add(uint32_t{48}).add(uint32_t{2048}).add(uint32_t{101}));
    c.put("zero_distance_phase", Seed(1).add(h));
    c.put("thresholded_ambient", Seed(2).add(h).add(int32_t{32}));
    c.put("ambient_sequence", Seed(8).add(h).add(uint8_t{0}).add(uint8_t{32}));
    c.put("ambient_sequence_thresholded", Seed(8).add(h).add(uint8_t{2}).add(uint8_t{32}));
    return c.ok();
}

bool gen2(const std::string &root)
{
    Corpus c(root, "gen2");
    for (bool xtalk : {false, true}) {
        // The crosstalk setting changes the configuration and the file name alone; both seeds
        // carry the same crosstalk histogram.
        Seed s(0);
        s.add(fx::post_process_config(2, xtalk)).add(fx::measured_histogram()).add(xtalk_histogram());
        s.zeros<TARNEK_window_sums>().zeros<TARNEK_window_sums>().zeros<TARNEK_window_sums>();
        s.zeros<TARNEK_gen2_candidates>().zeros<TARNEK_range_results>();
        c.put(xtalk ? "algorithm_xtalk" : "algorithm", s);
    }
    c.put("window_sums", Seed(1).add(uint8_t{2}).add(fx::measured_histogram()));
    return c.ok();
}

bool gen34(const std::string &root)
{
    Corpus c(root, "gen34");
    for (uint8_t gen : {uint8_t{3}, uint8_t{4}}) {
        for (bool xtalk : {false, true}) {
            // The generation picks the selector, 0 for 3 and 1 for 4, and is also passed to the
            // configuration, so the two must change together.
            Seed s(gen == 3 ? 0 : 1);
            s.add(fx::dmax_calibration()).add(fx::dmax_config()).add(fx::post_process_config(gen, xtalk));
            s.add(fx::measured_histogram()).add(xtalk_histogram());
            s.zeros<TARNEK_pulse_work_data>().zeros<TARNEK_bin_window_data>().zeros<TARNEK_dmax_work>();
            s.zeros<TARNEK_range_results>();
            // The cast turns the int sum back into a character, so generation 3 with crosstalk
            // gives gen3_xtalk; this works for one-digit generations.
            c.put(std::string("gen") + char('0' + gen) + (xtalk ? "_xtalk" : ""), s);
        }
    }
    return c.ok();
}

bool dmax(const std::string &root)
{
    Corpus c(root, "dmax");
    TARNEK_histogram_bin_data h = fx::measured_histogram();
    // Changes this function's own copy, so the other corpora keep the fixture's value.
    h.ambient_per_bin = 50;
    c.put("ambient_dmax", Seed(0).add(uint16_t{17}).add(fx::dmax_calibration()).add(fx::dmax_config()).add(h));
    c.put("with_work", Seed(1).add(uint16_t{50}).add(fx::dmax_calibration()).add(fx::dmax_config()).add(h));
    c.put("distance", Seed(2).add(uint32_t{9040}).add(uint32_t{5480}).add(uint32_t{600}).add(uint32_t{32}));
    return c.ok();
}

bool xtalk_driver(const std::string &root)
{
    Corpus c(root, "xtalk_driver");
    for (uint8_t gen : {uint8_t{2}, uint8_t{3}, uint8_t{4}}) {
        for (bool xtalk : {false, true}) {
            // Unlike in gen34, the selector stays 0 for each generation; the generation reaches
            // the target through the configuration.
            Seed s(0);
            s.add(fx::dmax_calibration()).add(fx::dmax_config()).add(fx::post_process_config(gen, xtalk));
            s.add(fx::measured_histogram()).add(fx::xtalk_argument()).zeros<TARNEK_range_results>();
            c.put(std::string("driver_gen") + char('0' + gen) + (xtalk ? "_xtalk" : ""), s);
        }
    }
    c.put("align", Seed(1).add(xtalk_histogram()).add(fx::measured_histogram()));
    c.put("merge", Seed(2).add(fx::measured_histogram()).add(xtalk_histogram()));
    c.put("expected", Seed(4).add(uint32_t{400}).add(fx::measured_histogram()).add(fx::xtalk_argument().shape));
    return c.ok();
}

bool calibration(const std::string &root)
{
    Corpus c(root, "calibration");
    // The seed ends after the calibration input, so the target's shape and plane records read as
    // zeros. The output area of the dual-reflectance seeds is left out in the same way.
    c.put("calibration", Seed(0).add(fx::calibration_input()));
    c.put("dual_reflectance", Seed(4).add(uint16_t{0}).add(uint8_t{1}).add(fx::dual_reflectance_histograms()));
    c.put("dual_reflectance_b", Seed(4).add(uint16_t{0}).add(uint8_t{0}).add(fx::dual_reflectance_histograms()));
    const TARNEK_dual_reflectance_histograms d = fx::dual_reflectance_histograms();
    c.put("dual_pair", Seed(5).add(uint8_t{1}).add(uint8_t{1}).add(d.histograms_a[0]).add(d.histograms_b[0]));
    return c.ok();
}

bool message(const std::string &root)
{
    Corpus c(root, "message");
    for (uint8_t gen : {uint8_t{2}, uint8_t{3}, uint8_t{4}}) {
        // These inputs carry no selector byte, as the message target sends the whole input as one
        // datagram.
        c.put(std::string("histogram_gen") + char('0' + gen), fx::histogram_request(gen, false).bytes());
        c.put(std::string("histogram_gen") + char('0' + gen) + "_xtalk", fx::histogram_request(gen, true).bytes());
    }
    c.put("calibration", fx::calibration_request().bytes());
    c.put("ambient_dmax", fx::ambient_dmax_request().bytes());
    c.put("dual_reflectance", fx::dual_reflectance_request().bytes());
    return c.ok();
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_ROOT\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    // The chain stops at the first corpus with a failed write: the later ones are not written and
    // the exit status is 1.
    const bool ok = arithmetic(root) && gen2(root) && gen34(root) && dmax(root) && xtalk_driver(root) &&
                    calibration(root) && message(root);
    return ok ? 0 : 1;
}
