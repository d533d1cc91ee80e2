// The groups of vectors of a set, each added in this order.
#ifndef TARNEK_CONFORMANCE_GENERATOR_VECTORS_H
#define TARNEK_CONFORMANCE_GENERATOR_VECTORS_H

#include <string>

#include "conformance/generator/set_builder.h"

namespace tarnek::conformance::generator {

// Fixed-point conversions, the histogram record steps and the ambient estimation and removal.
void add_arithmetic_vectors(SetBuilder &set);
// The histogram processing: the driver over every generation and setting, range statuses, edges.
void add_ranging_vectors(SetBuilder &set);
// The steps of the ranging generations, called one by one at their edges.
void add_ranging_step_vectors(SetBuilder &set);
// Ambient DMAX, crosstalk correction, calibration and the dual-reflectance samples.
void add_dmax_and_xtalk_vectors(SetBuilder &set);
// The most expensive inputs of the fuzz corpora under `source_dir`/fuzz/corpus.
void add_corpus_vectors(SetBuilder &set, const std::string &source_dir);
// Whole request datagrams through the service, and its ping.
void add_service_vectors(SetBuilder &set, const std::string &source_dir);

}  // namespace tarnek::conformance::generator

#endif
