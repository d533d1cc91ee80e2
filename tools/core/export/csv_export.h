// The CSV export: one row per reported target, and one for a frame that reports none, with where the frame
// stands, its scene and truth, and each target's range, sigma, status, signal, ambient and the DMAX.
#ifndef TARNEK_TOOLS_CORE_EXPORT_CSV_EXPORT_H
#define TARNEK_TOOLS_CORE_EXPORT_CSV_EXPORT_H

#include <string>
#include <vector>

#include "tools/core/export/export_frame.h"
#include "tools/core/files/output_file.h"

namespace tarnek::tool {

// The columns, in order, with the unit of each (empty for none): what docs/tools.md lists.
struct CsvColumn {
    const char *name;
    const char *unit;
};
const std::vector<CsvColumn> &csv_columns();

// Writes the header and every frame's rows as the frames stream in.
class CsvExport {
public:
    explicit CsvExport(OutputFile &out);
    void add(const ExportFrame &e);
    // Writes the rows not written yet.
    void finish();

private:
    OutputFile &out_;
    std::string rows_;
};

// A field as RFC 4180 writes it: quoted, its quotes doubled, when it holds a comma, a quote or a line break.
std::string csv_field(const std::string &text);

}  // namespace tarnek::tool

#endif
