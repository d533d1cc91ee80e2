// The unit of every field of the wire records, as the records' header says it beside the field
// ("events per bin", "SPADs, 8 fractional bits (256 = 1 SPAD)"), for exports that carry units.
#ifndef TARNEK_TOOLS_CORE_WIRE_RECORD_UNITS_H
#define TARNEK_TOOLS_CORE_WIRE_RECORD_UNITS_H

#include <string>
#include <vector>

namespace tarnek::tool {

struct FieldUnit {
    const char *record;  // "TARNEK_post_process_config"
    const char *field;
    const char *unit;
};
// Generated at build time from include/tarnek/tarnek_records.h (record_units.cmake).
const std::vector<FieldUnit> &field_units();

// The unit of a field of a record, by the record's type name; empty for a field the header says nothing of.
std::string field_unit(const std::string &record, const std::string &field);

}  // namespace tarnek::tool

#endif
