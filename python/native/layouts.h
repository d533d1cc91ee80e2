// The layout of every record of the public headers, as the compiler lays it out, for the numpy dtypes.
#ifndef TARNEK_PYTHON_LAYOUTS_H
#define TARNEK_PYTHON_LAYOUTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnek::python {

// One member: `kind` 'u' or 'i' for integers of `element_size` bytes, 'r' for nested records named by
// `record`; `shape` holds the array extents, empty for a single element.
struct FieldLayout {
    std::string name;
    std::size_t offset;
    char kind;
    std::size_t element_size;
    std::vector<std::size_t> shape;
    std::string record;
    std::string unit;
};

struct RecordLayout {
    std::string name;
    std::string purpose;
    std::size_t size;
    std::vector<FieldLayout> fields;
};

struct Constant {
    std::string name;
    std::int64_t value;
};

// Every record, in header order: a nested record comes before the records that hold it.
const std::vector<RecordLayout> &record_layouts();

// The numeric constants of the headers (array lengths, range statuses, processing statuses).
const std::vector<Constant> &header_constants();

}  // namespace tarnek::python

#endif
