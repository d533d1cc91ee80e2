// tarnek_conformance_generate: writes a conformance set from the library it is linked with.
//   tarnek_conformance_generate SOURCE_DIR OUT_DIR
// SOURCE_DIR is the source tree (for the fuzz corpora); OUT_DIR receives digest.txt and vectors.bin.
// Run only to make a new version of the set (docs/conformance.md): a committed set stays frozen.
#include <cstdio>

#include "conformance/generator/set_builder.h"
#include "conformance/generator/vectors.h"
#include "conformance/md5.h"
#include "conformance/vector_set.h"

using namespace tarnek::conformance;
using namespace tarnek::conformance::generator;

namespace {

// The version that this generator writes.
constexpr const char *kVersion = "v1";

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tarnek_conformance_generate SOURCE_DIR OUT_DIR\n");
        return 2;
    }
    const std::string source_dir = argv[1];
    const std::string out_dir = argv[2];
    SetBuilder set(kVersion);
    add_arithmetic_vectors(set);
    add_ranging_vectors(set);
    add_ranging_step_vectors(set);
    add_dmax_and_xtalk_vectors(set);
    add_corpus_vectors(set, source_dir);
    add_service_vectors(set, source_dir);
    const VectorSet vectors = set.finish();

    std::string error;
    if (!write_set(out_dir, vectors, error)) {
        std::fprintf(stderr, "conformance generator: %s\n", error.c_str());
        return 1;
    }
    const std::string digest = digest_text(vectors);
    std::printf("wrote set %s: %zu vectors into %s; checksum of the set (MD5 of digest.txt) %s\n", kVersion,
                vectors.vectors.size(), out_dir.c_str(), md5_hex(digest.data(), digest.size()).c_str());
    return 0;
}
