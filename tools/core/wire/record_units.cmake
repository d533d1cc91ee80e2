# Writes OUTPUT, a C++ source holding the unit of every field of the wire records as RECORDS
# (include/tarnek/tarnek_records.h) says it in the comment beside the field, for the exports' units.
file(STRINGS ${RECORDS} lines)
set(rows "")
set(record "")
foreach(line IN LISTS lines)
  if(line MATCHES "^typedef struct ([A-Za-z0-9_]+)")
    set(record ${CMAKE_MATCH_1})
  elseif(line MATCHES "^}")
    set(record "")
  elseif(record AND line MATCHES "^ +[A-Za-z0-9_ ]+ ([a-z0-9_]+)(\\[[^]]*\\])?; +/\\* (.*) \\*/$")
    set(field ${CMAKE_MATCH_1})
    set(unit "${CMAKE_MATCH_3}")
    string(REPLACE "\\" "\\\\" unit "${unit}")
    string(REPLACE "\"" "\\\"" unit "${unit}")
    string(APPEND rows "    {\"${record}\", \"${field}\", \"${unit}\"},\n")
  endif()
endforeach()
file(WRITE ${OUTPUT}.new "// Generated from include/tarnek/tarnek_records.h by tools/core/wire/record_units.cmake.
#include \"tools/core/wire/record_units.h\"

namespace tarnek::tool {

const std::vector<FieldUnit> &field_units()
{
    static const std::vector<FieldUnit> units{
${rows}    };
    return units;
}

}  // namespace tarnek::tool
")
configure_file(${OUTPUT}.new ${OUTPUT} COPYONLY)
file(REMOVE ${OUTPUT}.new)
