// Field names of the records, so that a difference in an output is reported by the field it lies in.
#ifndef TARNEK_CONFORMANCE_LAYOUTS_H
#define TARNEK_CONFORMANCE_LAYOUTS_H

#include <cstddef>
#include <string>
#include <vector>

namespace tarnek::conformance {

struct Layout;

// A member of a record: `count` elements of `size` bytes from `offset`, each described by `inner`
// when it is a record itself.
struct Field {
    std::size_t offset;
    std::size_t size;
    std::size_t count;
    const char *name;
    const Layout *inner;
};

struct Layout {
    std::size_t size;
    std::vector<Field> fields;
};

// The layouts of the wire and working records, by the record type's name (null for a type without one).
const Layout *layout_named(const char *type_name);

// The reply datagram of a process (frame header and output records at their reply offsets).
const Layout *reply_layout(unsigned process_no);

// The innermost member that holds a byte: its name, e.g. "entries[1].peak_range_mm", and its place in
// the layout's record. Where no member holds the byte (padding, reserved bytes, no layout) the name is
// the byte's offset ("byte 17") and the place is that one byte.
struct FieldRef {
    std::string name;
    std::size_t offset;
    std::size_t size;
};
FieldRef field_at(const Layout *layout, std::size_t offset);

}  // namespace tarnek::conformance

#endif
