// The HTML report of a demo recording: sweep picture, one table and one histogram picture per frame.
#ifndef TARNEK_TOOLS_REPORT_H
#define TARNEK_TOOLS_REPORT_H

#include <string>

#include "driver_library.h"

namespace tarnek::tool {

// Builds the page from the JSON-lines text of `tarnek demo --record`; `source` names it in messages.
std::string html_report(const DriverLibrary &lib, const std::string &recording, const std::string &source);

}  // namespace tarnek::tool

#endif
