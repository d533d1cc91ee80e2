// Frames as an HDF5 file, through libhdf5's in-memory file driver.
#include "tools/core/export/hdf5_export.h"

#include <hdf5.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "tools/core/common/tool_error.h"
#include "tools/core/process/result_text.h"
#include "tools/core/wire/record_layout.h"
#include "tools/core/wire/record_units.h"

namespace tarnek::tool {
namespace {

// Rows are written to the file this many at a time, in chunks of as many, each chunk deflated.
constexpr hsize_t kRows = 4096;
// The lowest deflate level that compresses, which costs the least time per chunk.
constexpr unsigned kDeflateLevel = 1;

// Throws ToolError for a failed call of libhdf5, which returns a negative value.
template <typename T>
T checked(T value, const char *what)
{
    // The library's identifiers, status codes and sizes used here are signed and negative on
    // failure, so one test serves them all.
    if (value < 0) {
        throw ToolError(std::string("cannot write the HDF5 file: ") + what + " failed");
    }
    return value;
}

// An identifier of libhdf5, closed with its own function when it goes.
class Id {
public:
    Id() = default;
    // checked throws before anything is stored, so an Id built from a call exists only if that
    // call succeeded.
    Id(hid_t id, herr_t (*close)(hid_t), const char *what) : id_(checked(id, what)), close_(close) {}
    ~Id() { reset(); }
    // The source gives up its identifier, so that exactly one Id closes it.
    Id(Id &&o) noexcept : id_(o.id_), close_(o.close_) { o.id_ = -1; }
    Id &operator=(Id &&o) noexcept
    {
        if (this != &o) {
            // What this Id held must be closed before it is overwritten, or the identifier would
            // leak.
            reset();
            id_ = o.id_;
            close_ = o.close_;
            o.id_ = -1;
        }
        return *this;
    }
    Id(const Id &) = delete;
    Id &operator=(const Id &) = delete;
    hid_t get() const { return id_; }
    void reset()
    {
        // A negative identifier means nothing is held. The result of closing is not passed to
        // checked, because this also runs in the destructor, where a throw would end the program.
        if (id_ >= 0 && close_ != nullptr) {
            close_(id_);
        }
        id_ = -1;
    }

private:
    hid_t id_ = -1;
    herr_t (*close_)(hid_t) = nullptr;
};

// The library's predefined types can be neither changed nor closed; a copy can be both, which is
// what Id and the setters need.
Id copied_type(hid_t type) { return Id(H5Tcopy(type), H5Tclose, "H5Tcopy"); }

// A UTF-8 string of any length, as h5py reads a Python str.
Id text_type()
{
    // With a variable size, an element in memory is a pointer to characters, not the characters
    // themselves. Whoever writes with this type passes an array of such pointers.
    Id t = copied_type(H5T_C_S1);
    checked(H5Tset_size(t.get(), H5T_VARIABLE), "H5Tset_size");
    checked(H5Tset_cset(t.get(), H5T_CSET_UTF8), "H5Tset_cset");
    return t;
}

void text_attribute(hid_t object, const std::string &name, const std::string &value)
{
    const Id type = text_type();
    const Id space(H5Screate(H5S_SCALAR), H5Sclose, "H5Screate");
    const Id attribute(H5Acreate2(object, name.c_str(), type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
                       "H5Acreate2");
    // The write takes the address of the pointer, since the scalar space holds one variable-length
    // element.
    const char *text = value.c_str();
    checked(H5Awrite(attribute.get(), type.get(), &text), "H5Awrite");
}

// A column of a table: its name, where it lies in a row, its type in memory and its unit.
struct Column {
    std::string name;
    // In bytes from the start of the row in memory, not in the packed row of the file.
    size_t offset;
    hid_t type;  // a predefined type, or one the table owns
    std::string unit;
};

// A dataset that grows by rows: of a compound (one row a record) or, with `width`, of `width` values of one
// type per row (an N x width array).
class Table {
public:
    // row_bytes must be the size of one whole row in memory: that of the compound with its
    // padding, or width times the size of one value. add and flush step through the buffer by it.
    Table(hid_t parent, const std::string &name, Id memory_type, size_t row_bytes, hsize_t width,
          const std::string &description)
        : memory_type_(std::move(memory_type)), row_bytes_(row_bytes), width_(width)
    {
        // A width of 0 marks a compound table of one dimension; the library then ignores the
        // second entry of each array below.
        const int rank = width_ == 0 ? 1 : 2;
        const hsize_t dims[2] = {0, width_};
        // An unlimited dimension requires the chunked layout set below, and so does the deflate
        // filter.
        const hsize_t most[2] = {H5S_UNLIMITED, width_};
        const hsize_t chunk[2] = {kRows, width_};
        const Id space(H5Screate_simple(rank, dims, most), H5Sclose, "H5Screate_simple");
        const Id properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose, "H5Pcreate");
        checked(H5Pset_chunk(properties.get(), rank, chunk), "H5Pset_chunk");
        checked(H5Pset_deflate(properties.get(), kDeflateLevel), "H5Pset_deflate");
        // No times in the file: the same input gives the same bytes.
        checked(H5Pset_obj_track_times(properties.get(), 0), "H5Pset_obj_track_times");
        Id file_type = copied_type(memory_type_.get());
        // Only the file's type is packed; the memory type keeps the offsets of the struct, and the
        // library converts on each write. A TruthRow that takes 40 bytes in memory, with doubles
        // aligned to 8, takes 8 + 1 + 8 + 8 + 2 = 27 in the file.
        if (H5Tget_class(file_type.get()) == H5T_COMPOUND) {
            checked(H5Tpack(file_type.get()), "H5Tpack");  // the gaps of a record are not stored
        }
        dataset_ = Id(H5Dcreate2(parent, name.c_str(), file_type.get(), space.get(), H5P_DEFAULT, properties.get(),
                                 H5P_DEFAULT),
                      H5Dclose, "H5Dcreate2");
        text_attribute(dataset_.get(), "description", description);
    }

    hid_t dataset() const { return dataset_.get(); }

    // Copies row_bytes_ bytes from the pointer, so the caller may reuse or drop its row at once.
    void add(const void *row)
    {
        const auto *p = static_cast<const uint8_t *>(row);
        rows_.insert(rows_.end(), p, p + row_bytes_);
        // The buffer is tested after each row, so it is flushed at exactly 4096 rows. These writes
        // therefore start on a chunk boundary and fill one chunk, which is deflated once; only the
        // last flush may write a partial chunk.
        if (rows_.size() >= kRows * row_bytes_) {
            flush();
        }
    }

    void flush()
    {
        const hsize_t count = rows_.size() / row_bytes_;
        // A table may have nothing pending, such as the truth table when no truth is known; its
        // dataset then stays as it is, possibly with zero rows.
        if (count == 0) {
            return;
        }
        // With 4096 rows written and 100 pending, the dataset grows to 4196 rows, and the
        // selection below starts at row 4096 and covers 100.
        const hsize_t size[2] = {written_ + count, width_};
        checked(H5Dset_extent(dataset_.get(), size), "H5Dset_extent");
        // The space must be fetched after the dataset has grown: one taken earlier would have the
        // old extent, and the selection would lie outside it.
        const Id space(H5Dget_space(dataset_.get()), H5Sclose, "H5Dget_space");
        const hsize_t start[2] = {written_, 0};
        const hsize_t counts[2] = {count, width_};
        const int rank = width_ == 0 ? 1 : 2;
        checked(H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, start, nullptr, counts, nullptr), "H5Sselect_hyperslab");
        // The buffer is described as a block of the same shape as the selection, because both
        // sides of a write must hold the same number of elements.
        const Id memory(H5Screate_simple(rank, counts, nullptr), H5Sclose, "H5Screate_simple");
        checked(H5Dwrite(dataset_.get(), memory_type_.get(), memory.get(), space.get(), H5P_DEFAULT, rows_.data()),
                "H5Dwrite");
        // Advanced only after the write succeeded, and together with clearing the buffer, so that
        // no row is written twice or skipped.
        written_ += count;
        rows_.clear();
    }

private:
    Id memory_type_;
    size_t row_bytes_;
    // Values per row, or 0 for a compound.
    hsize_t width_;
    Id dataset_;
    // The bytes of the rows not in the dataset yet, back to back; fewer than one chunk between
    // calls of add.
    std::vector<uint8_t> rows_;
    // Rows already in the dataset, which is also where the next flush starts.
    hsize_t written_ = 0;
};

// A compound type of the columns, rows of `size` bytes, each column's unit an attribute of the dataset
// under the column's name.
Table compound_table(hid_t parent, const std::string &name, size_t size, const std::vector<Column> &columns,
                     const std::string &description)
{
    // The size is that of the struct with its padding, so that consecutive rows in the buffer lie
    // as far apart as the type says.
    Id type(H5Tcreate(H5T_COMPOUND, size), H5Tclose, "H5Tcreate");
    for (const Column &c : columns) {
        checked(H5Tinsert(type.get(), c.name.c_str(), c.offset, c.type), "H5Tinsert");
    }
    Table table(parent, name, std::move(type), size, 0, description);
    // Units can be attached only now, as attributes need the dataset that the table's constructor
    // creates. A column without a unit gets no attribute.
    for (const Column &c : columns) {
        if (!c.unit.empty()) {
            text_attribute(table.dataset(), c.name, c.unit);
        }
    }
    return table;
}

// A record's scalar type as the wire holds it: little-endian.
hid_t wire_type(Kind kind)
{
    switch (kind) {
    case Kind::U8: return H5T_STD_U8LE;
    case Kind::I8: return H5T_STD_I8LE;
    case Kind::U16: return H5T_STD_U16LE;
    case Kind::I16: return H5T_STD_I16LE;
    case Kind::U32: return H5T_STD_U32LE;
    case Kind::I32: return H5T_STD_I32LE;
    case Kind::U64: return H5T_STD_U64LE;
    }
    // Reached only for a value outside the enumeration.
    return H5T_STD_U8LE;
}

// The table of a wire record, one row the record's bytes: a column per field that is not reserved, an
// array for an array field, its unit as the records' header says it.
Table record_table(hid_t parent, const std::string &name, const RecordLayout &layout, std::vector<Id> &types)
{
    std::vector<Column> columns;
    for (const FieldLayout &f : layout.fields) {
        // Reserved fields and nested records get no column. Their bytes still pass through the
        // buffer, as a row is the whole record, but they are gaps in the compound and packing
        // drops them from the file.
        if (f.reserved || f.sub != nullptr) {
            continue;
        }
        hid_t type = wire_type(f.kind);
        if (f.count > 1) {
            const hsize_t dims[1] = {f.count};
            // Unlike the predefined types, an array type has to be closed, so the caller's vector
            // owns it. When that vector grows, its Ids move but the identifiers stay the same, so
            // columns collected earlier remain valid.
            types.emplace_back(H5Tarray_create2(type, 1, dims), H5Tclose, "H5Tarray_create2");
            type = types.back().get();
        }
        columns.push_back({f.name, f.offset, type, field_unit(layout.type_name, f.name)});
    }
    return compound_table(parent, name, layout.size, columns,
                          std::string("the ") + layout.type_name + " of each frame's request, a row per frame");
}

// Rows of the frames, truth and results tables.
struct FrameRow {
    // The key that joins the tables: truth and results rows repeat it.
    uint64_t frame;
    uint64_t capture_frame;
    int64_t time_s;
    uint32_t time_ns;
    uint8_t time_known;
    uint8_t generation;
    int32_t scene;
    int64_t scene_frame;
    uint8_t truth_known;
    uint8_t true_targets;
    uint16_t reply_status;
    uint8_t reply_ok;
    uint8_t targets;
};

// A frame has as many of these rows as true targets, possibly none, so rows are found by frame and
// not by position.
struct TruthRow {
    uint64_t frame;
    uint8_t target;
    double distance_mm;
    double reflectance;
    uint16_t phase;
};

// A reported target with what the reply's entry lacks: the frame's number, sigma in mm and the
// true distance it detects.
struct ResultRow {
    uint64_t frame;
    uint8_t target;
    int16_t range_mm;
    int16_t low_range_mm;
    int16_t high_range_mm;
    uint16_t sigma;
    double sigma_mm;
    uint8_t range_status;
    int32_t signal_events;
    int32_t ambient_events;
    uint16_t peak_signal_rate;
    uint16_t peak_phase;
    uint8_t window_bins;
    uint8_t start_bin;
    uint8_t end_bin;
    double detects_mm;
};

// The member's name becomes the column's name, so renaming a member changes the file's format. The
// type is given by hand and must match the member's C type, or the library would read the wrong
// bytes of the row.
#define TARNEK_COLUMN(row, field, type, unit) Column{#field, offsetof(row, field), type, unit}

// The types are native ones because they describe the struct in memory. The table copies them for
// the file too, where only the padding is removed.
std::vector<Column> frame_columns()
{
    return {TARNEK_COLUMN(FrameRow, frame, H5T_NATIVE_UINT64, "number of the frame in the input, from 1"),
            TARNEK_COLUMN(FrameRow, capture_frame, H5T_NATIVE_UINT64, "frame of the request in the capture, from 1; 0 for none"),
            TARNEK_COLUMN(FrameRow, time_s, H5T_NATIVE_INT64, "s, of the request in the capture"),
            TARNEK_COLUMN(FrameRow, time_ns, H5T_NATIVE_UINT32, "ns, after time_s"),
            TARNEK_COLUMN(FrameRow, time_known, H5T_NATIVE_UINT8, "1 when the input gives the time"),
            TARNEK_COLUMN(FrameRow, generation, H5T_NATIVE_UINT8, "the configuration's algo_generation"),
            TARNEK_COLUMN(FrameRow, scene, H5T_NATIVE_INT32, "index into /scenes; -1 for none"),
            TARNEK_COLUMN(FrameRow, scene_frame, H5T_NATIVE_INT64, "number of the frame within its scene, from 0; -1 for none"),
            TARNEK_COLUMN(FrameRow, truth_known, H5T_NATIVE_UINT8, "1 when the scene's truth is known (/truth)"),
            TARNEK_COLUMN(FrameRow, true_targets, H5T_NATIVE_UINT8, "targets of the scene's truth"),
            TARNEK_COLUMN(FrameRow, reply_status, H5T_NATIVE_UINT16, "status of the service's reply; 0 ok"),
            TARNEK_COLUMN(FrameRow, reply_ok, H5T_NATIVE_UINT8, "1 when the reply is ok and holds the results"),
            TARNEK_COLUMN(FrameRow, targets, H5T_NATIVE_UINT8, "reported targets (rows of /results)")};
}

std::vector<Column> truth_columns()
{
    return {TARNEK_COLUMN(TruthRow, frame, H5T_NATIVE_UINT64, "the frame's number (/frames frame)"),
            TARNEK_COLUMN(TruthRow, target, H5T_NATIVE_UINT8, "index of the true target in the scene"),
            TARNEK_COLUMN(TruthRow, distance_mm, H5T_NATIVE_DOUBLE, "mm"),
            TARNEK_COLUMN(TruthRow, reflectance, H5T_NATIVE_DOUBLE, "%"),
            TARNEK_COLUMN(TruthRow, phase, H5T_NATIVE_UINT16, "phase, 1/2048 bin, within the period")};
}

std::vector<Column> result_columns()
{
    return {TARNEK_COLUMN(ResultRow, frame, H5T_NATIVE_UINT64, "the frame's number (/frames frame)"),
            TARNEK_COLUMN(ResultRow, target, H5T_NATIVE_UINT8, "index in entries, 0 to 3"),
            TARNEK_COLUMN(ResultRow, range_mm, H5T_NATIVE_INT16, "mm"),
            TARNEK_COLUMN(ResultRow, low_range_mm, H5T_NATIVE_INT16, "mm; not written by generation 2"),
            TARNEK_COLUMN(ResultRow, high_range_mm, H5T_NATIVE_INT16, "mm; not written by generation 2"),
            TARNEK_COLUMN(ResultRow, sigma, H5T_NATIVE_UINT16, "1/32 mm; 65535 none"),
            TARNEK_COLUMN(ResultRow, sigma_mm, H5T_NATIVE_DOUBLE, "mm"),
            TARNEK_COLUMN(ResultRow, range_status, H5T_NATIVE_UINT8, "range status"),
            TARNEK_COLUMN(ResultRow, signal_events, H5T_NATIVE_INT32, "events over the window"),
            TARNEK_COLUMN(ResultRow, ambient_events, H5T_NATIVE_INT32, "events over the window"),
            TARNEK_COLUMN(ResultRow, peak_signal_rate, H5T_NATIVE_UINT16, "events per peak duration, 7 fractional bits"),
            TARNEK_COLUMN(ResultRow, peak_phase, H5T_NATIVE_UINT16, "phase, 1/2048 bin, within one period"),
            TARNEK_COLUMN(ResultRow, window_bins, H5T_NATIVE_UINT8, "bins of the pulse window"),
            TARNEK_COLUMN(ResultRow, start_bin, H5T_NATIVE_UINT8, "bin, unwrapped; not written by generation 2"),
            TARNEK_COLUMN(ResultRow, end_bin, H5T_NATIVE_UINT8, "bin, unwrapped; not written by generation 2"),
            TARNEK_COLUMN(ResultRow, detects_mm, H5T_NATIVE_DOUBLE, "mm: the true distance it detects; NaN for none")};
}

#undef TARNEK_COLUMN

Id group(hid_t parent, const char *name)
{
    const Id properties(H5Pcreate(H5P_GROUP_CREATE), H5Pclose, "H5Pcreate");
    // Off for the same reason as in the tables: a time stamp would make two exports of one input
    // differ.
    checked(H5Pset_obj_track_times(properties.get(), 0), "H5Pset_obj_track_times");
    return Id(H5Gcreate2(parent, name, H5P_DEFAULT, properties.get(), H5P_DEFAULT), H5Gclose, "H5Gcreate2");
}

Id memory_file()
{
    // Errors are thrown as the tool's, not printed by the library.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const Id access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose, "H5Pcreate");
    // The file grows in memory by 4 MiB at a time. The last argument, 0, turns off the backing
    // store, so the name given below never becomes a file on disk.
    checked(H5Pset_fapl_core(access.get(), size_t{4} << 20, 0), "H5Pset_fapl_core");
    return Id(H5Fcreate("tarnek-export.h5", H5F_ACC_TRUNC, H5P_DEFAULT, access.get()), H5Fclose, "H5Fcreate");
}

}  // namespace

// The order of the members matters. They are initialized from top to bottom, so the file comes
// before the group and the tables created in it, and the array types before the record tables that
// add to them. Destruction runs the other way and closes the file last.
struct Hdf5Export::File {
    Id file = memory_file();
    Id configuration = group(file.get(), "configuration");
    std::vector<Id> types;  // the array types the tables' columns use
    Table frames = compound_table(file.get(), "frames", sizeof(FrameRow), frame_columns(),
                                  "one row per histogram-processing frame of the input, in its order");
    Table truth = compound_table(file.get(), "truth", sizeof(TruthRow), truth_columns(),
                                 "the scene's true targets of each frame whose truth is known");
    Table results = compound_table(file.get(), "results", sizeof(ResultRow), result_columns(),
                                   "one row per target of each frame's results, as the service replied");
    // A row is 24 values of 4 bytes, 96 bytes in all, taken straight from the histogram's array.
    Table histograms = Table(file.get(), "histograms", copied_type(H5T_NATIVE_INT32), sizeof(int32_t) * TARNEK_HIST_BINS,
                             TARNEK_HIST_BINS, "the bin_data of each frame's request histogram, N x 24");
    Table dmax = Table(file.get(), "ambient_dmax", copied_type(H5T_NATIVE_INT16),
                       sizeof(int16_t) * TARNEK_DMAX_REFLECTANCES, TARNEK_DMAX_REFLECTANCES,
                       "the results' ambient_dmax of each frame, N x 5, for the configuration's five dmax_reflectance; "
                       "not written by generation 2");
    Table config = record_table(configuration.get(), "config", post_process_config_layout(), types);
    Table dmax_config = record_table(configuration.get(), "dmax_config", dmax_config_layout(), types);
    Table dmax_calibration = record_table(configuration.get(), "dmax_calibration", dmax_calibration_layout(), types);
    // From a scene's name to its position in scenes; the two must grow together.
    std::map<std::string, int32_t> scene_index;
    std::vector<std::string> scenes;

    // Numbers the scenes in the order they first appear: frames of scenes a, b and a get 0, 1 and
    // 0. A frame without a scene name gets -1 and adds nothing.
    int32_t scene_of(const std::string &name)
    {
        if (name.empty()) {
            return -1;
        }
        const auto it = scene_index.find(name);
        if (it != scene_index.end()) {
            return it->second;
        }
        // The name is appended first, so that the size less one is its own index.
        scenes.push_back(name);
        return scene_index[name] = static_cast<int32_t>(scenes.size() - 1);
    }
};

// Building File has already created the groups and tables, so only the attributes of the file and
// of the two array tables remain.
Hdf5Export::Hdf5Export(const std::string &source) : file_(std::make_unique<File>())
{
    text_attribute(file_->file.get(), "source", source);
    text_attribute(file_->file.get(), "written_by", "tarnek export");
    text_attribute(file_->histograms.dataset(), "units", "events per bin");
    text_attribute(file_->dmax.dataset(), "units", "mm");
}

// Defined here because the unique_ptr can delete File only where the type is complete.
Hdf5Export::~Hdf5Export() = default;

// Adds one row each to the frames, histogram, DMAX and configuration tables, even for an error
// reply, so that one row number means the same frame in all of them. The truth and results tables
// get a row per target instead.
void Hdf5Export::add(const ExportFrame &e)
{
    File &f = *file_;
    const FrameExchange &x = *e.exchange;
    FrameRow row{};
    row.frame = e.index;
    row.capture_frame = x.capture_frame;
    row.time_s = x.seconds;
    row.time_ns = x.nanoseconds;
    row.time_known = x.has_time ? 1 : 0;
    row.generation = e.generation;
    row.scene = f.scene_of(x.scene);
    row.scene_frame = x.frame;
    row.truth_known = x.truth_known ? 1 : 0;
    // Capped before narrowing: 300 targets are stored as 255, where the cast alone would give 44.
    row.true_targets = static_cast<uint8_t>(std::min<size_t>(x.truth.size(), 255));
    row.reply_status = e.reply_status;
    row.reply_ok = e.reply_ok ? 1 : 0;
    row.targets = static_cast<uint8_t>(e.targets());
    f.frames.add(&row);
    for (size_t i = 0; i < x.truth.size(); ++i) {
        TruthRow t{};
        t.frame = e.index;
        // Indices above 255 are stored as 255, so they no longer tell targets apart.
        t.target = static_cast<uint8_t>(std::min<size_t>(i, 255));
        t.distance_mm = x.truth[i].target.distance_mm;
        t.reflectance = x.truth[i].target.reflectance;
        t.phase = x.truth[i].phase;
        f.truth.add(&t);
    }
    // targets() is 0 for an error reply and never above the capacity of entries, which keeps the
    // index in range.
    for (unsigned i = 0; i < e.targets(); ++i) {
        const TARNEK_range_data &d = e.results.entries[i];
        ResultRow r{};
        r.frame = e.index;
        r.target = d.target_index;
        r.range_mm = d.peak_range_mm;
        r.low_range_mm = d.low_range_mm;
        r.high_range_mm = d.high_range_mm;
        r.sigma = d.sigma;
        // Converted to double before dividing to keep the fraction: 48 in units of 1/32 mm is 1.5
        // mm.
        r.sigma_mm = double(d.sigma) / kSigmaPerMm;
        r.range_status = d.range_status;
        r.signal_events = d.signal_events;
        r.ambient_events = d.ambient_events;
        r.peak_signal_rate = d.peak_signal_rate;
        r.peak_phase = d.peak_phase;
        r.window_bins = d.window_bins;
        r.start_bin = d.start_bin;
        r.end_bin = d.end_bin;
        const double detects = detected_mm(e, i);
        // A number column cannot be left empty as in the CSV, so the negative value for no match
        // becomes NaN, which cannot pass for a distance.
        r.detects_mm = detects >= 0 ? detects : std::numeric_limits<double>::quiet_NaN();
        f.results.add(&r);
    }
    f.histograms.add(e.histogram.bin_data);
    // For an error reply this is a row of zeros, as export_frame cleared the results; reply_ok in
    // the frames table tells it from real values.
    f.dmax.add(e.results.ambient_dmax);
    f.config.add(&e.config);
    f.dmax_config.add(&e.dmax_config);
    f.dmax_calibration.add(&e.dmax_calibration);
}

// To be called once, after the last add: it creates the scenes dataset, and creating the same name
// again would fail.
void Hdf5Export::finish(OutputFile &out)
{
    File &f = *file_;
    // The rows still buffered must reach their datasets before the image is taken, or the end of
    // each table would be missing.
    for (Table *t : {&f.frames, &f.truth, &f.results, &f.histograms, &f.dmax, &f.config, &f.dmax_config,
                     &f.dmax_calibration}) {
        t->flush();
    }
    // The scenes' names, which /frames scene indexes.
    const Id type = text_type();
    // The number of scenes is final by now, so this dataset needs neither chunks nor room to grow.
    // It has zero elements when no frame names a scene.
    const hsize_t count[1] = {f.scenes.size()};
    const Id space(H5Screate_simple(1, count, nullptr), H5Sclose, "H5Screate_simple");
    const Id properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose, "H5Pcreate");
    checked(H5Pset_obj_track_times(properties.get(), 0), "H5Pset_obj_track_times");
    const Id scenes(H5Dcreate2(f.file.get(), "scenes", type.get(), space.get(), H5P_DEFAULT, properties.get(),
                               H5P_DEFAULT),
                    H5Dclose, "H5Dcreate2");
    // The pointers borrow from f.scenes, which must not change until the write is done.
    std::vector<const char *> names;
    for (const std::string &s : f.scenes) {
        names.push_back(s.c_str());
    }
    // Without names there is nothing to write, and data() of an empty vector may be null.
    if (!names.empty()) {
        checked(H5Dwrite(scenes.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, names.data()), "H5Dwrite");
    }
    // The library may still hold data in its own buffers; flushing puts it into the image read
    // next.
    checked(H5Fflush(f.file.get(), H5F_SCOPE_GLOBAL), "H5Fflush");
    // A null buffer asks only for the size; the second call then fills a string of that size.
    const ssize_t size = checked(H5Fget_file_image(f.file.get(), nullptr, 0), "H5Fget_file_image");
    std::string image(static_cast<size_t>(size), '\0');
    checked(H5Fget_file_image(f.file.get(), &image[0], image.size()), "H5Fget_file_image");
    // The output receives the whole file in one piece, and nothing before this point, so an error
    // while adding frames leaves it untouched. The price is that the file and this copy are in
    // memory together.
    out.write(image);
}

}  // namespace tarnek::tool
