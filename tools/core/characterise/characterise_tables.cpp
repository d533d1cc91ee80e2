// The characterisation's tables as CSV and JSON, numbers written the same way whatever the run.
#include "tools/core/characterise/characterise_tables.h"

#include "tools/core/analysis/scoring.h"
#include "tools/core/common/text.h"

namespace tarnek::tool {
namespace {

// Ten significant digits: every value of a cell to well below its uncertainty, and the same text for
// the same double on every run.
std::string number(double value) { return strprintf("%.10g", value); }

// The one spelling of the crosstalk setting, shared by the CSV lines and the JSON, so that a cell
// can be matched between the two by text.
std::string on_off(bool on) { return on ? "on" : "off"; }

// Yields five fields without a comma at either end, in the column order of kKeyHeader; the caller
// adds the comma before its own first field. A key of 250 mm, 5 %, 200 events, generation 2 and no
// crosstalk gives "250,5,200,2,off".
std::string key_csv(const CellKey &k)
{
    return number(k.distance_mm) + "," + number(k.reflectance) + "," + number(k.ambient) + "," +
           std::to_string(k.generation) + "," + on_off(k.crosstalk);
}

// Must name the fields of key_csv in the same order. It ends without a comma because the headers
// appended to it begin with one.
const char *const kKeyHeader = "distance_mm,reflectance_percent,ambient_per_bin,generation,crosstalk";

// The member names are the column names of kKeyHeader, but the values stay JSON numbers and do not
// pass through number(), so they are not cut to ten digits.
json key_json(const CellKey &k)
{
    return {{"distance_mm", k.distance_mm}, {"reflectance_percent", k.reflectance}, {"ambient_per_bin", k.ambient},
            {"generation", k.generation}, {"crosstalk", on_off(k.crosstalk)}};
}

json range_json(const RangeAtLevel &r)
{
    json j = {{"level", r.level}};
    // When no distance reaches the level, from_mm and max_mm still hold their default 0, which
    // would read as a distance; null keeps the two cases apart.
    j["from_mm"] = r.found ? json(r.from_mm) : json(nullptr);
    j["max_mm"] = r.found ? json(r.max_mm) : json(nullptr);
    j["beyond_grid"] = r.beyond_grid;
    return j;
}

json max_range_json(const MaxRangeRow &r)
{
    json j = {{"reflectance_percent", r.reflectance}, {"ambient_per_bin", r.ambient}, {"generation", r.generation},
              {"crosstalk", on_off(r.crosstalk)}};
    // Starts as an explicit array so that a row without levels is written as [] and not as null.
    json levels = json::array();
    for (const RangeAtLevel &l : r.levels) {
        levels.push_back(range_json(l));
    }
    j["levels"] = levels;
    j["ambient_dmax_mm"] = r.ambient_dmax_mm;
    return j;
}

json grid_json(const CharacteriseGrid &g)
{
    // The flags are turned into the same "on" and "off" as in the cells, so an axis value can be
    // compared directly with a cell's crosstalk member.
    json crosstalk = json::array();
    for (bool x : g.crosstalk) {
        crosstalk.push_back(on_off(x));
    }
    return {{"distances_mm", g.distances_mm}, {"reflectances_percent", g.reflectances},
            {"ambients_per_bin", g.ambients}, {"generations", g.generations}, {"crosstalk", crosstalk},
            {"frames", g.frames}, {"seed", g.seed}};
}

// A level as the column names give it: 0.9 as "90".
std::string level_name(double level) { return format_number(level * 100); }

}  // namespace

// Starts from key_json, so the settings come first, and then adds members in the order of the
// columns of cells_csv. A number added to one belongs in the other too, under the same name.
json cell_json(const CellRow &r)
{
    json j = key_json(r.key);
    j["frames"] = r.frames;
    j["failed_frames"] = r.failed_frames;
    j["true_targets"] = r.true_targets;
    j["detected"] = r.detected;
    j["biased_misses"] = r.biased_misses;
    j["detection"] = r.detection.value;
    j["detection_low"] = r.detection.low;
    j["detection_high"] = r.detection.high;
    j["false_targets"] = r.false_targets;
    j["false_per_frame"] = r.false_per_frame;
    j["assigned"] = r.assigned;
    j["bias_mm"] = r.bias_mm;
    j["spread_mm"] = r.spread_mm;
    j["sigma_reports"] = r.sigma_reports;
    j["mean_sigma_mm"] = r.mean_sigma_mm;
    j["ambient_dmax_mm"] = r.ambient_dmax_mm;
    return j;
}

// The detection and assignment rules come from the scoring code's own texts, but the interval,
// bias, spread and maximum range are worded here by hand: a change to how those are computed, such
// as in range_at_level, needs this text changed with it.
std::string characterise_rules_text()
{
    return "detection: " + detection_rule_text() + "; " + assignment_rule_text() +
           "; detection probability with its Wilson score interval at 95 %; bias and spread: mean and sample "
           "standard deviation of reported - true over the assigned reports (detections and biased misses); "
           "maximum range: the last distance of the unbroken run, nearest first, of distances whose detection "
           "probability reaches the level";
}

std::string cells_csv(const Characterisation &c)
{
    // Header and line are matched by position only: a column added here needs its value at the
    // same place in the sum below, and in cell_json.
    std::string out = std::string(kKeyHeader) +
                      ",frames,failed_frames,true_targets,detected,biased_misses,detection,detection_low,"
                      "detection_high,false_targets,false_per_frame,assigned,bias_mm,spread_mm,sigma_reports,"
                      "mean_sigma_mm,ambient_dmax_mm\n";
    for (const CellRow &r : c.cells) {
        out += key_csv(r.key) + "," + std::to_string(r.frames) + "," + std::to_string(r.failed_frames) + "," +
               std::to_string(r.true_targets) + "," + std::to_string(r.detected) + "," +
               std::to_string(r.biased_misses) + "," + number(r.detection.value) + "," + number(r.detection.low) +
               "," + number(r.detection.high) + "," + std::to_string(r.false_targets) + "," +
               number(r.false_per_frame) + "," + std::to_string(r.assigned) + "," + number(r.bias_mm) + "," +
               number(r.spread_mm) + "," + std::to_string(r.sigma_reports) + "," + number(r.mean_sigma_mm) + "," +
               number(r.ambient_dmax_mm) + "\n";
    }
    return out;
}

std::string max_range_csv(const Characterisation &c)
{
    std::string out = "reflectance_percent,ambient_per_bin,generation,crosstalk";
    // The level columns are generated from kRangeLevels, so 0.9 and 0.5 give from_mm_90,
    // max_mm_90, beyond_grid_90 and then the same three with _50. A new level needs no change
    // here.
    for (double level : kRangeLevels) {
        const std::string n = level_name(level);
        out += ",from_mm_" + n + ",max_mm_" + n + ",beyond_grid_" + n;
    }
    out += ",ambient_dmax_mm\n";
    for (const MaxRangeRow &r : c.max_range) {
        out += number(r.reflectance) + "," + number(r.ambient) + "," + std::to_string(r.generation) + "," +
               on_off(r.crosstalk);
        // Relies on r.levels holding one entry per kRangeLevels in that order; a shorter list
        // would shift ambient_dmax_mm under a level's column.
        for (const RangeAtLevel &l : r.levels) {
            // A level no distance reaches has no range: empty fields.
            out += "," + (l.found ? number(l.from_mm) : "") + "," + (l.found ? number(l.max_mm) : "") + "," +
                   (l.beyond_grid ? "yes" : "no");
        }
        out += "," + number(r.ambient_dmax_mm) + "\n";
    }
    return out;
}

std::string frames_csv(const Characterisation &c)
{
    std::string out = std::string(kKeyHeader) +
                      ",frame,seed,status,reports,false_targets,ambient_dmax_mm,target,true_mm,outcome,reported_mm,"
                      "sigma_mm\n";
    // frames[i] belongs to cells[i]. When the frames were not kept the outer vector is empty, the
    // loop does not run and only the header line is returned.
    for (size_t i = 0; i < c.frames.size() && i < c.cells.size(); ++i) {
        const std::string key = key_csv(c.cells[i].key);
        for (const FrameRow &f : c.frames[i]) {
            // The cell and frame part is built once and repeated for each target of the frame.
            // Values such as false_targets therefore count once per frame, not once per line, when
            // summing; a frame without targets gives no line.
            const std::string frame = key + "," + std::to_string(f.frame) + "," + std::to_string(f.seed) + "," +
                                      std::to_string(f.status) + "," + std::to_string(f.reports) + "," +
                                      std::to_string(f.false_targets) + "," + std::to_string(f.ambient_dmax_mm);
            for (size_t t = 0; t < f.targets.size(); ++t) {
                const FrameTarget &ft = f.targets[t];
                // reported_mm has a meaning only when a report was assigned, and sigma_mm only
                // when that report's sigma is also known. Otherwise the field stays empty but its
                // comma remains, so a target without a report ends in ",," after its outcome.
                out += frame + "," + std::to_string(t) + "," + number(ft.true_mm) + "," + outcome_name(ft.outcome) +
                       "," + (ft.reported ? std::to_string(ft.reported_mm) : "") + "," +
                       (ft.reported && ft.sigma_known ? number(ft.sigma_mm) : "") + "\n";
            }
        }
    }
    return out;
}

json characterisation_json(const Characterisation &c)
{
    // An explicit array, so that a characterisation without cells gives [] instead of null; the
    // same holds for the ranges below.
    json cells = json::array();
    for (const CellRow &r : c.cells) {
        cells.push_back(cell_json(r));
    }
    json ranges = json::array();
    for (const MaxRangeRow &r : c.max_range) {
        ranges.push_back(max_range_json(r));
    }
    return {{"grid", grid_json(c.grid)}, {"rules", characterise_rules_text()}, {"cells", cells},
            {"max_range", ranges}};
}

}  // namespace tarnek::tool
