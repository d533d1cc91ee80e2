// Field-by-field layout of every wire record, so that records can be named, printed and parsed.
#ifndef TARNEK_TOOLS_CORE_WIRE_RECORD_LAYOUT_H
#define TARNEK_TOOLS_CORE_WIRE_RECORD_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnek::tool {

enum class Kind { U8, I8, U16, I16, U32, I32, U64 };

struct RecordLayout;

// One field: a scalar or an array of `count` scalars, or `count` nested records when `sub` is set.
struct FieldLayout {
    const char *name;
    size_t offset;
    Kind kind;
    size_t count;
    const RecordLayout *sub;
    bool reserved;  // reserved or padding bytes: kept for byte-exact round trips, hidden in results
};

struct RecordLayout {
    const char *type_name;
    size_t size;
    std::vector<FieldLayout> fields;
};

size_t kind_width(Kind kind);
const char *kind_name(Kind kind);
int64_t kind_min(Kind kind);
uint64_t kind_max(Kind kind);

// Little-endian loads and stores of one scalar; the wire is little-endian whatever the host is.
int64_t load_scalar(Kind kind, const uint8_t *p);
uint64_t load_unsigned(Kind kind, const uint8_t *p);
void store_scalar(Kind kind, uint8_t *p, int64_t value);

const RecordLayout &histogram_layout();
const RecordLayout &post_process_config_layout();
const RecordLayout &range_data_layout();
const RecordLayout &range_results_layout();
const RecordLayout &dmax_calibration_layout();
const RecordLayout &dmax_config_layout();
const RecordLayout &xtalk_bin_data_layout();
const RecordLayout &xtalk_argument_layout();
const RecordLayout &xtalk_rate_sample_layout();
const RecordLayout &xtalk_calibration_input_layout();
const RecordLayout &xtalk_plane_model_layout();
const RecordLayout &dual_reflectance_layout();

}  // namespace tarnek::tool

#endif
