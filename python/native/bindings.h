// The parts of the native module, each binding one part of the tool's core, and what they share: records
// handed to Python as bytes and taken back from its buffers.
#ifndef TARNEK_PYTHON_BINDINGS_H
#define TARNEK_PYTHON_BINDINGS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/core/analysis/sweep.h"
#include "tools/core/characterise/characterise.h"
#include "tools/core/characterise/grid.h"
#include "tools/core/common/json.h"
#include "tools/core/scene/scene.h"
#include "tools/core/wire/datagram_layout.h"

namespace tarnek::python {

namespace py = pybind11;

// Frames of the tool's inputs (captures, recordings, requests, datagrams) and their totals as the report
// counts them.
void bind_inputs(py::module_ &m);
// The scene model: histograms of targets, ambient and crosstalk, and sweeps of one target run offline.
void bind_scenes(py::module_ &m);
// What the tool's histogram picture shows, for the package's plots.
void bind_pictures(py::module_ &m);
// Characterisation of a grid of scenes: on the core's threads, a cell at a time, put together again.
void bind_characterise(py::module_ &m);
// A recording, capture or frames of records through two sides, with the gate of a tuning change.
void bind_compare(py::module_ &m);

// A grid from the package's dict of axes (distances_mm, reflectances, ambients, generations, crosstalk,
// frames, seed), validated; the scene every cell shares is the tool's.
tool::CharacteriseGrid grid_of(const py::dict &d);

// The characterisation of a grid from every one of its cells, as characterise_cells gives them.
tool::Characterisation characterisation_of(const py::dict &grid, const py::list &parts);

// A side's overrides: the caller's object (as JSON text), then its RECORD.FIELD=VALUE words over it.
tool::json side_overrides(const std::string &base_text, const std::vector<std::string> &words);

// Sweep series as the sweep picture draws them with distances up to `max_mm`: {"series": [{"generation",
// "buckets", "shown"}], "max_mm", "error_limit"}, each bucket with its mean true distance, samples, the
// reported ones with their mean, least and most, and the misses; "shown" the buckets the picture draws.
py::dict sweep_dict(const std::vector<tool::SweepSeries> &series, double max_mm);

// The true targets of each of `count` frames, from the truth's table of frame, distance, reflectance and
// phase; a frame outside the count is refused.
std::vector<std::vector<tool::TargetTruth>> truth_per_frame(std::size_t count, const py::array_t<int64_t> &frame,
                                                            const py::array_t<double> &distance,
                                                            const py::array_t<double> &reflectance,
                                                            const py::array_t<uint16_t> &phase);

// Records laid end to end, as numpy reads them.
template <typename T>
void append_record(std::string &out, const T &record)
{
    out.append(reinterpret_cast<const char *>(&record), sizeof record);
}

// The bytes of a Python buffer (bytes, a numpy record or array) that must hold exactly `count` records of
// type T; anything else is refused before any record is read.
std::string record_buffer(const py::buffer &buffer, std::size_t size, std::size_t count, const char *what);

template <typename T>
T record_from(const py::buffer &buffer, const char *what)
{
    const std::string bytes = record_buffer(buffer, sizeof(T), 1, what);
    T record;
    std::memcpy(static_cast<void *>(&record), bytes.data(), sizeof record);
    return record;
}

template <typename T>
tool::Bytes record_bytes_from(const py::buffer &buffer, const char *what)
{
    const std::string bytes = record_buffer(buffer, sizeof(T), 1, what);
    return tool::Bytes(bytes.begin(), bytes.end());
}

}  // namespace tarnek::python

#endif
