// The HDF5 export: the frames table, the histograms as an N x 24 array, the results (one row per reported
// target), the scenes' truth, the DMAX values and the configuration records of every frame, each with its
// units as attributes, built in memory and written out whole, so that the file goes where the tool's outputs
// go (put in place when whole, a device or pipe written as it is).
#ifndef TARNEK_TOOLS_CORE_EXPORT_HDF5_EXPORT_H
#define TARNEK_TOOLS_CORE_EXPORT_HDF5_EXPORT_H

#include <memory>
#include <string>

#include "tools/core/export/export_frame.h"
#include "tools/core/files/output_file.h"

namespace tarnek::tool {

class Hdf5Export {
public:
    // `source` names the input in the file's attributes.
    explicit Hdf5Export(const std::string &source);
    ~Hdf5Export();
    Hdf5Export(const Hdf5Export &) = delete;
    Hdf5Export &operator=(const Hdf5Export &) = delete;

    void add(const ExportFrame &e);
    // Writes the rows not written yet and the file's bytes into `out`.
    void finish(OutputFile &out);

    struct File;

private:
    std::unique_ptr<File> file_;
};

}  // namespace tarnek::tool

#endif
