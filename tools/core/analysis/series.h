// Fields of a stream of frames against frame number or capture time (range per target, sigma, status,
// ambient, signal, DMAX), gathered in a bounded number of columns whatever the stream's length.
#ifndef TARNEK_TOOLS_CORE_ANALYSIS_SERIES_H
#define TARNEK_TOOLS_CORE_ANALYSIS_SERIES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tarnek/tarnek_records.h"
#include "tools/core/scene/scene.h"

namespace tarnek::tool {

enum class SeriesField { Range, Sigma, Status, Ambient, Signal, Dmax };

// "range", "sigma", "status", "ambient", "signal", "dmax", and back (UsageError for another word).
const char *series_field_name(SeriesField field);
SeriesField parse_series_field(const std::string &name);
const std::vector<SeriesField> &all_series_fields();

// The values of one field over the frames of a column.
struct SeriesSpan {
    double min = 0;
    double max = 0;
    double sum = 0;
    unsigned count = 0;
    void add(double value);
    void merge(const SeriesSpan &other);
    double mean() const { return count > 0 ? sum / count : 0.0; }
};

// The frames of one column: consecutive frames, one at first, pairs merged as the stream grows.
struct SeriesColumn {
    double x_first = 0;
    double x_last = 0;
    unsigned frames = 0;
    SeriesSpan range[TARNEK_MAX_ENTRIES];   // mm, per reported target T1..T4
    SeriesSpan sigma[TARNEK_MAX_ENTRIES];   // mm; a sigma of 0xFFFF (none) is left out
    SeriesSpan signal[TARNEK_MAX_ENTRIES];  // events
    SeriesSpan truth;                       // the true distances, mm, where the stream knows them
    SeriesSpan ambient;                     // events per bin, the histogram's ambient estimate
    SeriesSpan dmax[TARNEK_DMAX_REFLECTANCES];
    unsigned without_target = 0;  // frames that reported no target: dropouts
    unsigned error_replies = 0;
    uint64_t statuses = 0;        // bit s for each range status s seen (63 for any above 62)
    void merge(const SeriesColumn &other);
};

class SeriesAccumulator {
public:
    // At most `columns` columns (at least 2): beyond, neighbouring columns are merged two by two.
    explicit SeriesAccumulator(size_t columns = 1000);
    // One frame at x (frame number or time): its results, null for an error reply; the DMAX values are
    // taken only where the generation writes them; the truth, null where it is not known.
    void add(double x, const TARNEK_range_results *results, bool dmax_written, double ambient,
             const std::vector<TargetTruth> *truth);
    const std::vector<SeriesColumn> &columns() const { return columns_; }
    uint64_t frames() const { return frames_; }
    // The reflectances of the DMAX values, from the first frame's DMAX configuration that names them.
    void name_dmax_reflectances(const uint16_t (&reflectances)[TARNEK_DMAX_REFLECTANCES]);
    const std::vector<uint16_t> &dmax_reflectances() const { return dmax_reflectances_; }

private:
    void merge_pairs();

    size_t limit_;
    unsigned per_column_ = 1;
    uint64_t frames_ = 0;
    std::vector<SeriesColumn> columns_;
    std::vector<uint16_t> dmax_reflectances_;
};

}  // namespace tarnek::tool

#endif
