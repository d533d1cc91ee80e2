// The columns of a time series, filled frame by frame and merged two by two when they would grow past
// their limit.
#include "tools/core/analysis/series.h"

#include <algorithm>

#include "tools/core/common/tool_error.h"
#include "tools/core/process/result_text.h"

namespace tarnek::tool {
namespace {

// Turns each frame into a column of its own, then folds it into the last stored column until that
// holds per_column_ frames, after which a new column starts. When there are more columns than
// limit_, merge_pairs halves them and doubles per_column_, so memory stays bounded. Spans keep
// minimum, maximum, sum and count rather than a mean, which lets columns be merged repeatedly and
// still give the mean over all their values.
constexpr uint16_t kNoSigma = 0xFFFF;
constexpr unsigned kLastStatusBit = 63;

}  // namespace

const char *series_field_name(SeriesField field)
{
    switch (field) {
    case SeriesField::Range: return "range";
    case SeriesField::Sigma: return "sigma";
    case SeriesField::Status: return "status";
    case SeriesField::Ambient: return "ambient";
    case SeriesField::Signal: return "signal";
    // Dmax is named by the default, so a field added to the enum without its own case would also
    // be called "dmax".
    default: return "dmax";
    }
}

const std::vector<SeriesField> &all_series_fields()
{
    // parse_series_field searches this list, so a field left out of it cannot be selected by name.
    static const std::vector<SeriesField> fields{SeriesField::Range,   SeriesField::Sigma,  SeriesField::Status,
                                                 SeriesField::Ambient, SeriesField::Signal, SeriesField::Dmax};
    return fields;
}

SeriesField parse_series_field(const std::string &name)
{
    std::string names;
    for (SeriesField f : all_series_fields()) {
        if (name == series_field_name(f)) {
            return f;
        }
        // The list is complete only when no name matched, which is the one case that uses it.
        names += (names.empty() ? "" : ", ") + std::string(series_field_name(f));
    }
    throw UsageError("--fields: '" + name + "' is not one of " + names);
}

void SeriesSpan::add(double value)
{
    // The first value sets both ends, since the initial 0 would otherwise remain the minimum of
    // ranges such as 1500 and 1480.
    min = count == 0 ? value : std::min(min, value);
    max = count == 0 ? value : std::max(max, value);
    sum += value;
    ++count;
}

void SeriesSpan::merge(const SeriesSpan &o)
{
    if (o.count == 0) {
        return;
    }
    min = count == 0 ? o.min : std::min(min, o.min);
    max = count == 0 ? o.max : std::max(max, o.max);
    sum += o.sum;
    count += o.count;
}

void SeriesColumn::merge(const SeriesColumn &o)
{
    // This has to test frames before the sum below changes it, or an empty column's x of 0 would
    // count as a real position.
    x_first = frames == 0 ? o.x_first : std::min(x_first, o.x_first);
    x_last = frames == 0 ? o.x_last : std::max(x_last, o.x_last);
    frames += o.frames;
    for (unsigned i = 0; i < TARNEK_MAX_ENTRIES; ++i) {
        range[i].merge(o.range[i]);
        sigma[i].merge(o.sigma[i]);
        signal[i].merge(o.signal[i]);
    }
    truth.merge(o.truth);
    ambient.merge(o.ambient);
    for (unsigned k = 0; k < TARNEK_DMAX_REFLECTANCES; ++k) {
        dmax[k].merge(o.dmax[k]);
    }
    without_target += o.without_target;
    error_replies += o.error_replies;
    statuses |= o.statuses;
}

SeriesAccumulator::SeriesAccumulator(size_t columns) : limit_(std::max<size_t>(columns, 2)) {}

void SeriesAccumulator::name_dmax_reflectances(const uint16_t (&reflectances)[TARNEK_DMAX_REFLECTANCES])
{
    // The first configuration wins; later calls change nothing, even with other reflectances.
    if (dmax_reflectances_.empty()) {
        dmax_reflectances_.assign(reflectances, reflectances + TARNEK_DMAX_REFLECTANCES);
    }
}

void SeriesAccumulator::merge_pairs()
{
    std::vector<SeriesColumn> merged;
    // Five columns of one frame become three of 2, 2 and 1 frames. The odd one is kept as it is,
    // and with per_column_ now 2 the next frame fills it up.
    for (size_t i = 0; i < columns_.size(); i += 2) {
        SeriesColumn c = columns_[i];
        if (i + 1 < columns_.size()) {
            c.merge(columns_[i + 1]);
        }
        merged.push_back(c);
    }
    columns_ = std::move(merged);
    per_column_ *= 2;
}

void SeriesAccumulator::add(double x, const TARNEK_range_results *results, bool dmax_written, double ambient,
                            const std::vector<TargetTruth> *truth)
{
    SeriesColumn frame;
    frame.x_first = frame.x_last = x;
    frame.frames = 1;
    frame.ambient.add(ambient);
    if (truth != nullptr) {
        for (const TargetTruth &t : *truth) {
            // The distances of all true targets share one span, whereas reported ranges are kept
            // apart by entry index.
            frame.truth.add(t.target.distance_mm);
        }
    }
    if (results == nullptr) {
        frame.error_replies = 1;
    } else {
        const unsigned count = std::min<unsigned>(results->entry_count, TARNEK_MAX_ENTRIES);
        // An error reply is not counted here, so dropouts and error replies stay separate.
        frame.without_target = count == 0 ? 1 : 0;
        for (unsigned i = 0; i < count; ++i) {
            const TARNEK_range_data &e = results->entries[i];
            frame.range[i].add(e.peak_range_mm);
            if (e.sigma != kNoSigma) {
                frame.sigma[i].add(e.sigma / double(kSigmaPerMm));
            }
            frame.signal[i].add(e.signal_events);
            // Statuses from 63 up share the top bit, because shifting a 64-bit value by 64 or more
            // is undefined.
            frame.statuses |= uint64_t{1} << std::min<unsigned>(e.range_status, kLastStatusBit);
        }
        for (unsigned k = 0; dmax_written && k < TARNEK_DMAX_REFLECTANCES; ++k) {
            frame.dmax[k].add(results->ambient_dmax[k]);
        }
    }
    ++frames_;
    // Only the last column can be short of per_column_ frames, so no other needs checking.
    if (!columns_.empty() && columns_.back().frames < per_column_) {
        columns_.back().merge(frame);
        return;
    }
    columns_.push_back(frame);
    if (columns_.size() > limit_) {
        merge_pairs();
    }
}

}  // namespace tarnek::tool
