// The sections of the report page around its frames' data.
#include "tools/core/report/page_sections.h"

#include <algorithm>

#include "tools/core/common/json.h"
#include "tools/core/common/text.h"
#include "tools/core/pictures/svg_writer.h"
#include "tools/core/pictures/series_picture.h"
#include "tools/core/pictures/sweep_picture.h"
#include "tools/core/process/result_text.h"
#include "tools/core/report/report.h"

namespace tarnek::tool {
namespace {

// The format must take exactly one double: " (%.0f %%)" with 66.7 gives " (67 %)".
std::string cell(double v, const char *format) { return strprintf(format, v); }

// Gives one row per generation. The first cell is put in as ready HTML, so the caller must escape
// any name inside it; it is empty for the table without a scene column.
std::string summary_rows(const std::vector<GenerationSummary> &rows, const std::string &first_cell)
{
    std::string html;
    for (const GenerationSummary &s : rows) {
        // Without scored frames or true targets the counts show a dash, since a zero would read as
        // a measured result.
        const bool scored = s.scored_frames > 0 || s.true_targets > 0;
        const std::string dash = kNotProduced;
        // The cells must keep the order of kSummaryHead. Each figure appears only once it has
        // data: the errors need a detection, the bias one assigned range and the spread two. The
        // percentage is left off when there are no true targets, which avoids a division by zero;
        // 3 detected of 4 prints as "3 (75 %)".
        html += "<tr>" + first_cell + "<td>" + std::to_string(s.generation) + "</td><td>" + std::to_string(s.frames) +
                "</td><td>" + (scored ? std::to_string(s.true_targets) : dash) + "</td><td>" +
                (scored ? std::to_string(s.detected) +
                              (s.true_targets > 0 ? cell(100.0 * s.detected / s.true_targets, " (%.0f %%)") : "")
                        : dash) +
                "</td><td>" + (scored ? std::to_string(s.misses()) : dash) + "</td><td>" +
                (scored ? std::to_string(s.biased_misses) : dash) + "</td><td>" +
                (scored ? std::to_string(s.false_targets) : dash) + "</td><td>" +
                (s.detected > 0 ? cell(s.mean_error_mm, "%.1f") : dash) + "</td><td>" +
                (s.detected > 0 ? cell(s.max_error_mm, "%.0f") : dash) + "</td><td>" +
                (s.assigned > 0 ? cell(s.bias_mm, "%+.1f") : dash) + "</td><td>" +
                (s.assigned > 1 ? cell(s.spread_mm, "%.1f") : dash) + "</td></tr>\n";
    }
    return html;
}

// Has one heading for each cell of summary_rows, in the same order. It must begin with the row
// tag, because summary_section cuts those four characters off to put a scene column in front.
const char *kSummaryHead =
    "<tr><th>generation</th><th>frames</th><th>true targets</th><th>detected</th><th>missed</th>"
    "<th>of them biased</th><th>false targets</th><th>mean error mm</th><th>largest error mm</th>"
    "<th>bias mm</th><th>spread mm</th></tr>\n";

}  // namespace

// The status table is built from range_status_meaning, but the rest is fixed text. The units,
// generation rules and detection band are written out by hand, so a change to any of them in the
// code must be repeated here. By the band as stated, a target at 2000 mm allows 200 + 100 = 300 mm
// either way, from 1700 to 2300 mm.
std::string reading_guide()
{
    std::string statuses;
    for (unsigned st : kReportedRangeStatuses) {
        statuses += "<tr><td>" + std::to_string(st) + "</td><td>" + range_status_meaning(st) + "</td></tr>";
    }
    return "<section id=\"guide\"><h2>How to read the frames</h2>\n"
           "<ul><li><b>range</b>, <b>low</b>, <b>high</b>: millimetres, through the configuration's range conversion "
           "(gain and offset) from the peak phase and the two phase bounds; the range wraps every VCSEL period.</li>"
           "<li><b>sigma</b>: the library's estimate of the range's standard deviation, in 1/32 mm (32 = 1 mm); the "
           "table gives it in millimetres beside it. Generations 3 and 4 give status 6 to a sigma above max_sigma "
           "\u00d7 32; generation 2 does not report such a target at all.</li>"
           "<li><b>phases</b>: 1/2048 of a bin; <b>start\u2013end bin</b>: the pulse window as the record gives it, "
           "counting on past the end of the period for a window that wraps (the picture draws it in its parts); "
           "<b>signal</b>, <b>ambient</b>: events over the pulse window; "
           "<b>peak rate</b>: signal events per peak duration, 7 fractional bits.</li>"
           "<li><b>DMAX</b>: the ambient DMAX in mm for the five reflectances of the DMAX configuration "
           "(generations 3 and 4).</li>"
           "<li><b>\u2014</b>: a field the generation does not write (generation 2 writes no pulse bins, phase "
           "bounds or DMAX), whose bytes are zero in the reply and are no measurement.</li>"
           "<li>Reported ranges are assigned to true targets one to one, nearest first. A true target is "
           "<b>detected</b> when the range assigned to it lies within 200 mm + 5 % of its distance (the detection "
           "band); a <b>miss</b> is a true target without one, a <b>biased miss</b> one whose assigned range lies "
           "outside the band (the nearest range that no other true target took: seen, but too far off); a "
           "<b>false target</b> is a reported range assigned to no true target. The mean and largest error are "
           "those of the detections; <b>bias</b> (mean of reported minus true) and <b>spread</b> (its standard "
           "deviation) are those of every assigned range, biased misses included.</li></ul>\n"
           "<table class=\"statuses\"><tr><th>range status</th><th class=\"text\">meaning</th></tr>" +
           statuses + "</table>\n</section>\n";
}

// Leaves the body and html elements open; index_section_and_end closes them, so this part must be
// written first and that one last. The style is placed inline and the input name is escaped for
// the title.
std::string page_head(const std::string &input_name)
{
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>tarnek report: " +
           xml_escape(input_name) + "</title><style>" + kReportStyle +
           "</style></head><body>\n<header><h1>tarnek report</h1></header>\n";
}

// Builds the JSON by hand for the page's script. Scenes keep their order, because the index rows
// of the frames refer to a scene by its position in this array.
std::string meta_script(const std::vector<std::string> &scenes, const std::string &input_name)
{
    std::string meta = "{\"scenes\":[";
    for (size_t i = 0; i < scenes.size(); ++i) {
        meta += (i > 0 ? "," : "") + json_quote(scenes[i]);
    }
    meta += "],\"statuses\":{";
    bool first = true;
    for (unsigned st : kReportedRangeStatuses) {
        // JSON object keys must be strings, so the status number is put in quotes. The meanings
        // come from the same function as the guide's table.
        meta += std::string(first ? "" : ",") + "\"" + std::to_string(st) + "\":" + json_quote(range_status_meaning(st));
        first = false;
    }
    // Added apart from the list that the guide's table shares. The leading comma relies on the
    // loop above having written at least one status.
    meta += ",\"" + std::to_string(TARNEK_RANGE_STATUS_MONITOR_PRESET) +
            "\":" + json_quote(range_status_meaning(TARNEK_RANGE_STATUS_MONITOR_PRESET));
    // Hands the script the sigma scale and the mark for missing values that the C++ side uses, so
    // both show them alike.
    meta += "},\"sigmaPerMm\":" + std::to_string(kSigmaPerMm) + ",\"notProduced\":" + json_quote(kNotProduced);
    // The name is quoted for the shell first and the whole command for JSON after that; once the
    // script has parsed it, the command is ready to paste.
    meta += ",\"explain\":" + json_quote("tarnek explain " + shell_word(input_name)) + "}";
    return "<script type=\"application/json\" id=\"meta\">" + meta + "</script>\n";
}

// The left_out text is taken by value because the count of other requests is added to it. With an
// empty text and one such request it becomes "1 request of another process".
std::string overview_section(const std::string &input_name, const PageTotals &t, std::string left_out,
                             const std::string &unread)
{
    if (t.other_requests > 0) {
        left_out += (left_out.empty() ? "" : ", ") + std::to_string(t.other_requests) +
                    (t.other_requests == 1 ? " request of another process" : " requests of other processes");
    }
    // The paragraph stays open here, so that the optional parts below can continue the sentence
    // before the full stop closes it.
    std::string html = strprintf("<section id=\"overview\"><p id=\"overview-text\">%zu frames from %s; %zu differ "
                                 "from the offline call",
                                 t.frames, xml_escape(input_name).c_str(), t.mismatches);
    if (t.error_replies > 0) {
        html += strprintf("; %zu replies are errors", t.error_replies);
    }
    // Escaped once, after the count has been added, so the caller must pass plain text and not
    // HTML.
    if (!left_out.empty()) {
        html += "; left out: " + xml_escape(left_out);
    }
    html += ".</p>";
    if (!unread.empty()) {
        html += "<p id=\"overview-unread\" class=\"unread\">Not read, and not on this page: " + xml_escape(unread) +
                ".</p>";
    }
    return html + "</section>\n";
}

// The scenes and per_scene lists run in parallel: per_scene needs an entry for every scene name,
// as it is read by the same index.
std::string summary_section(const PageTotals &t)
{
    std::string html = "<section id=\"summary\"><h2>Summary per generation</h2>\n<table class=\"summary\">" +
                       std::string(kSummaryHead) + summary_rows(t.totals.summaries(), "");
    html += "</table>\n";
    if (!t.scenes.empty()) {
        // Skips the four characters of the row tag in kSummaryHead, since the scene heading has
        // already opened the row.
        html += "<h3>Per scene</h3>\n<table class=\"summary\"><tr><th>scene</th>" + std::string(kSummaryHead).substr(4);
        for (size_t i = 0; i < t.scenes.size(); ++i) {
            // A scene gets one row per generation, each repeating its name. The name is escaped
            // here because summary_rows puts the cell in as it is.
            html += summary_rows(t.per_scene[i].summaries(), "<td class=\"name\">" + xml_escape(t.scenes[i]) + "</td>");
        }
        html += "</table>\n";
    }
    return html + "</section>\n";
}

std::string sweep_section(const SweepAccumulator &sweep)
{
    std::string html = "<section id=\"plots\"><h2>Reported against true range</h2>\n<div id=\"sweep\">";
    const std::vector<SweepSeries> series = sweep.series();
    if (series.empty()) {
        // A capture knows no scene, a scene may hold no target: an empty plot would only look like a failure.
        html += "<p>No frame of the input has a true target (a capture carries no scene truth), so there is no "
                "true range to draw against.</p>";
    } else {
        // Leaves 5 percent of room beyond the farthest target but never draws less than 1000 mm:
        // 4000 mm gives 4200, while 600 mm would give 630 and is raised to 1000.
        const double max_mm = std::max(1000.0, sweep.max_true_mm() * 1.05);
        html += sweep_svg("every true target of the recording, by generation", series, max_mm);
    }
    return html + "</div>\n</section>\n";
}

// In the command shown, the name is quoted for the shell first and escaped for HTML second, so the
// text a reader copies from the page is the shell form. The other order would put the HTML escapes
// inside the shell word.
std::string series_section(const std::string &input_name, const SeriesAccumulator &series)
{
    return "<section id=\"series\"><h2>Every frame in turn</h2>\n<div id=\"series-picture\">" +
           series_svg("time series of " + input_name, series, all_series_fields(), "frame") +
           "</div>\n<p>The same picture of chosen fields, as a file: <code>tarnek plot series " +
           xml_escape(shell_word(input_name)) + " --fields range,status -o series.svg</code> (of a capture, "
           "<code>--x time</code> draws it against the capture's time)</p>\n</section>\n";
}

// The filters, pager and table are empty here and need the script to fill them, which is what the
// noscript text tells a reader without it. The script stands after these elements and everything
// written earlier, so they exist when it runs. Nothing may be written after this part, as it
// closes the document.
std::string index_section_and_end()
{
    return "<section id=\"index\"><h2>Frames</h2>\n<div id=\"filters\"></div>\n<div id=\"pager\"></div>\n"
           "<table id=\"frame-index\"></table>\n<noscript><p>The index of frames and their details need "
           "JavaScript; the summary and the pictures above do not.</p></noscript>\n</section>\n" +
           std::string("<script>") + kReportScript + "</script>\n</body></html>\n";
}

}  // namespace tarnek::tool
