// The native module tarnek._native: the record layouts, the header constants and the batch call of the
// histogram processing over a dlopen'ed tarnek_driver.so, with the interpreter's lock released; and the
// parts of the tool's core that the package binds (inputs, scenes, pictures, characterise, compare).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <thread>

#include "batch.h"
#include "bindings.h"
#include "layouts.h"
#include "tarnek/tarnek_protocol.h"
#include "tools/core/common/text.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/driver/driver_library.h"

namespace py = pybind11;

namespace tarnek::python {
namespace {

using tool::DriverLibrary;

// The library could not be opened, or lacks an export: OSError in Python.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Input the core cannot read (a file of the wrong kind, a damaged request): tarnek.InputError, a
// ValueError.
struct InputErrorTag {};

// Opens exactly the file at `path`: a path without a slash is a file in the current folder, never a
// name for the loader to search its folders for.
std::unique_ptr<DriverLibrary> open_library(const std::string &path)
{
    try {
        return std::make_unique<DriverLibrary>(path.find('/') == std::string::npos ? "./" + path : path);
    } catch (const tool::ToolError &e) {
        throw LoadError(e.what());
    }
}

void register_errors(py::module_ &m)
{
    static py::exception<LoadError> load_error(m, "LoadError", PyExc_OSError);
    static py::exception<InputErrorTag> input_error(m, "InputError", PyExc_ValueError);
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) {
                std::rethrow_exception(p);
            }
        } catch (const LoadError &e) {
            load_error(e.what());
        } catch (const tool::MissingExport &e) {
            load_error(e.what());
        } catch (const tool::UsageError &e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const tool::ToolError &e) {
            input_error(e.what());
        }
    });
}

py::dict layout_dict(const RecordLayout &record)
{
    py::list fields;
    for (const FieldLayout &f : record.fields) {
        py::dict field;
        field["name"] = f.name;
        field["offset"] = f.offset;
        field["kind"] = std::string(1, f.kind);
        field["element_size"] = f.element_size;
        field["shape"] = py::tuple(py::cast(f.shape));
        field["record"] = f.record;
        field["unit"] = f.unit;
        fields.append(field);
    }
    py::dict out;
    out["name"] = record.name;
    out["purpose"] = record.purpose;
    out["size"] = record.size;
    out["fields"] = fields;
    return out;
}

// A one-dimensional C-contiguous array of records of type T: `count` of them, or one when `count` is 0
// or `may_broadcast` allows it. Anything else would let the library read or write outside the array.
template <typename T>
RecordColumn<T> column(const py::array &array, const char *what, std::size_t count, bool may_broadcast)
{
    if (array.ndim() != 1 || static_cast<std::size_t>(array.itemsize()) != sizeof(T) ||
        (array.flags() & py::array::c_style) == 0) {
        throw py::type_error(std::string(what) + ": expected a contiguous one-dimensional array of " +
                             std::to_string(sizeof(T)) + "-byte records");
    }
    const auto n = static_cast<std::size_t>(array.shape(0));
    if (n != count && !(may_broadcast && n == 1)) {
        throw py::value_error(std::string(what) + ": " + std::to_string(n) + " records for " +
                              std::to_string(count) + " histograms");
    }
    return {static_cast<const T *>(array.data()), n};
}

template <typename T>
T *writable(py::array &array, const char *what, std::size_t count)
{
    column<T>(array, what, count, false);
    if (!array.writeable()) {
        throw py::value_error(std::string(what) + ": the array is read-only");
    }
    return static_cast<T *>(array.mutable_data());
}

void hist_process(const DriverLibrary &lib, const py::array &dmax_calibration, const py::array &dmax_config,
                  const py::array &config, const py::array &histograms, const py::array &xtalk, py::array &results,
                  py::array &status, unsigned threads)
{
    if (threads == 0) {
        throw py::value_error("threads: at least 1");
    }
    const HistProcessFn fn = TARNEK_CALL(lib, TARNEK_hist_process_data);
    const auto count = static_cast<std::size_t>(histograms.ndim() == 1 ? histograms.shape(0) : 0);
    const HistProcessBatch batch{
        count,
        column<TARNEK_dmax_calibration_data>(dmax_calibration, "dmax_calibration", count, true),
        column<TARNEK_dmax_config>(dmax_config, "dmax_config", count, true),
        column<TARNEK_post_process_config>(config, "config", count, true),
        column<TARNEK_histogram_bin_data>(histograms, "histograms", count, false),
        column<TARNEK_xtalk_argument>(xtalk, "xtalk", count, true),
        writable<TARNEK_range_results>(results, "results", count),
        writable<std::int8_t>(status, "status", count)};
    py::gil_scoped_release unlocked;
    run_hist_process_batch(fn, batch, threads);
}

}  // namespace
}  // namespace tarnek::python

PYBIND11_MODULE(_native, m)
{
    using namespace tarnek::python;
    m.doc() = "Record layouts of the headers and the batch call of tarnek_driver.so's histogram processing";
    register_errors(m);

    m.def("record_layouts", [] {
        py::list out;
        for (const RecordLayout &record : record_layouts()) {
            out.append(layout_dict(record));
        }
        return out;
    }, "Every record of the headers: name, purpose, size and fields (offset, kind, element size, shape, "
       "nested record, unit), from the compiler's offsetof and sizeof.");
    m.def("header_constants", [] {
        py::dict out;
        for (const Constant &c : header_constants()) {
            out[py::str(c.name)] = c.value;
        }
        return out;
    }, "The numeric constants of the headers by name.");
    // The reply statuses of the protocol, for reading replies.
    py::dict reply_statuses;
    reply_statuses["IPP_STATUS_OK"] = tarnek::protocol::IPP_STATUS_OK;
    reply_statuses["IPP_STATUS_UNKNOWN_PROCESS"] = tarnek::protocol::IPP_STATUS_UNKNOWN_PROCESS;
    reply_statuses["IPP_STATUS_BAD_PAYLOAD"] = tarnek::protocol::IPP_STATUS_BAD_PAYLOAD;
    reply_statuses["IPP_STATUS_PROCESS_ERROR_BASE"] = tarnek::protocol::IPP_STATUS_PROCESS_ERROR_BASE;
    m.attr("REPLY_STATUSES") = reply_statuses;
    m.def("format_number", &tarnek::tool::format_number, py::arg("value"), "A number as the tool writes it in its texts.");
    m.def("hardware_threads", [] { return std::thread::hardware_concurrency(); });

    py::class_<DriverLibrary>(m, "DriverLibrary")
        .def(py::init(&open_library), py::arg("path"))
        .def_property_readonly("path", &DriverLibrary::path)
        .def("hist_process", &hist_process, py::arg("dmax_calibration"), py::arg("dmax_config"), py::arg("config"),
             py::arg("histograms"), py::arg("xtalk"), py::arg("results"), py::arg("status"), py::arg("threads"),
             "TARNEK_hist_process_data once per histogram on `threads` threads, without the interpreter's "
             "lock. Input columns hold one record per histogram or one for all; results and status are "
             "written.");
    bind_inputs(m);
    bind_scenes(m);
    bind_pictures(m);
    bind_characterise(m);
    bind_compare(m);
}
