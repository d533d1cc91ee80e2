// Frames as CSV rows.
#include "tools/core/export/csv_export.h"

#include "tools/core/process/result_text.h"

namespace tarnek::tool {
namespace {

// Rows are written in pieces of about this size.
constexpr size_t kFlushBytes = 1u << 20;

// The frame's columns before those of a target: frame, capture frame, time, generation, scene, frame in
// the scene, whether the truth is known, the true distances, the reply's status.
std::string frame_columns(const ExportFrame &e)
{
    const FrameExchange &f = *e.exchange;
    std::string truth;
    for (size_t i = 0; i < f.truth.size(); ++i) {
        truth += (i == 0 ? "" : ";") + exact_number(f.truth[i].target.distance_mm);
    }
    return std::to_string(e.index) + "," + (f.capture_frame != 0 ? std::to_string(f.capture_frame) : "") + "," +
           time_text(f) + "," + std::to_string(e.generation) + "," + csv_field(f.scene) + "," +
           (f.frame >= 0 ? std::to_string(f.frame) : "") + "," + (f.truth_known ? "1" : "0") + "," + truth + "," +
           e.reply_status_name;
}

// A target's columns: index, range with its bounds, sigma in its unit and in mm, status, signal, ambient,
// peak rate and phase, the window's bins, the true distance it detects.
std::string target_columns(const ExportFrame &e, unsigned i)
{
    const TARNEK_range_data &t = e.results.entries[i];
    const bool pulse = e.pulse_fields();
    const auto when = [pulse](long long v) { return pulse ? std::to_string(v) : std::string(); };
    const double detects = detected_mm(e, i);
    return std::to_string(t.target_index) + "," + std::to_string(t.peak_range_mm) + "," + when(t.low_range_mm) + "," +
           when(t.high_range_mm) + "," + std::to_string(t.sigma) + "," + exact_number(double(t.sigma) / kSigmaPerMm) +
           "," + std::to_string(t.range_status) + "," + std::to_string(t.signal_events) + "," +
           std::to_string(t.ambient_events) + "," + std::to_string(t.peak_signal_rate) + "," +
           std::to_string(t.peak_phase) + "," + std::to_string(t.window_bins) + "," + when(t.start_bin) + "," +
           when(t.end_bin) + "," + (detects >= 0 ? exact_number(detects) : "");
}

// The DMAX columns: the five values where the generation writes them.
std::string dmax_columns(const ExportFrame &e)
{
    std::string out;
    for (unsigned i = 0; i < TARNEK_DMAX_REFLECTANCES; ++i) {
        out += "," + (e.reply_ok && e.pulse_fields() ? std::to_string(e.results.ambient_dmax[i]) : std::string());
    }
    return out;
}

}  // namespace

const std::vector<CsvColumn> &csv_columns()
{
    static const std::vector<CsvColumn> columns{
        {"frame", ""}, {"capture_frame", ""}, {"time_s", "s"}, {"generation", ""}, {"scene", ""},
        {"scene_frame", ""}, {"truth_known", ""}, {"true_distances_mm", "mm"}, {"reply_status", ""},
        {"target", ""}, {"range_mm", "mm"}, {"low_range_mm", "mm"}, {"high_range_mm", "mm"},
        {"sigma", "1/32 mm"}, {"sigma_mm", "mm"}, {"range_status", ""}, {"signal_events", "events"},
        {"ambient_events", "events"}, {"peak_signal_rate", "events per peak duration, 7 fractional bits"},
        {"peak_phase", "1/2048 bin"}, {"window_bins", "bins"}, {"start_bin", "bin"}, {"end_bin", "bin"},
        {"detects_mm", "mm"}, {"ambient_dmax_0_mm", "mm"}, {"ambient_dmax_1_mm", "mm"}, {"ambient_dmax_2_mm", "mm"},
        {"ambient_dmax_3_mm", "mm"}, {"ambient_dmax_4_mm", "mm"}};
    return columns;
}

std::string csv_field(const std::string &text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        out += c == '"' ? "\"\"" : std::string(1, c);
    }
    return out + "\"";
}

CsvExport::CsvExport(OutputFile &out) : out_(out)
{
    std::string header;
    for (const CsvColumn &c : csv_columns()) {
        header += (header.empty() ? "" : ",") + std::string(c.name);
    }
    out_.write(header + "\n");
}

void CsvExport::add(const ExportFrame &e)
{
    const std::string frame = frame_columns(e);
    const std::string dmax = dmax_columns(e);
    const unsigned targets = e.targets();
    if (targets == 0) {
        rows_ += frame + ",,,,,,,,,,,,,,," + dmax + "\n";
    }
    for (unsigned i = 0; i < targets; ++i) {
        rows_ += frame + "," + target_columns(e, i) + dmax + "\n";
    }
    if (rows_.size() >= kFlushBytes) {
        finish();
    }
}

void CsvExport::finish()
{
    out_.write(rows_);
    rows_.clear();
}

}  // namespace tarnek::tool
