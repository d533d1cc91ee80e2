# Writes OUTPUT, a C++ source holding the report page's script and style (SCRIPT, STYLE) as strings.
file(READ ${SCRIPT} script)
file(READ ${STYLE} style)
foreach(text script style)
  if(${text} MATCHES "\\)tarnek_asset\"")
    message(FATAL_ERROR "${text} holds the end marker of the raw string")
  endif()
endforeach()
file(WRITE ${OUTPUT}.new "// Generated from tools/core/report/report_page.js and report_page.css by embed_assets.cmake.
#include \"tools/core/report/report.h\"

namespace tarnek::tool {

const char *const kReportScript = R\"tarnek_asset(${script})tarnek_asset\";
const char *const kReportStyle = R\"tarnek_asset(${style})tarnek_asset\";

}  // namespace tarnek::tool
")
configure_file(${OUTPUT}.new ${OUTPUT} COPYONLY)
file(REMOVE ${OUTPUT}.new)
