// Looking up the unit of a record's field.
#include "tools/core/wire/record_units.h"

namespace tarnek::tool {

std::string field_unit(const std::string &record, const std::string &field)
{
    for (const FieldUnit &u : field_units()) {
        if (record == u.record && field == u.field) {
            return u.unit;
        }
    }
    return "";
}

}  // namespace tarnek::tool
