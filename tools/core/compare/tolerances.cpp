// The tolerances of `--fail-if-worse` and what of a comparison lies beyond them.
#include "tools/core/compare/tolerances.h"

#include <cmath>
#include <cstdlib>

#include "tools/core/common/text.h"
#include "tools/core/common/tool_error.h"

namespace tarnek::tool {
namespace {

// A number with an optional unit; `unit` is the only one allowed. Throws UsageError.
double amount(const std::string &part, const std::string &text, const std::string &unit)
{
    // The unit is cut off only when something stands before it: "5mm" becomes "5", while "mm"
    // alone stays whole and is refused below.
    std::string digits = text;
    if (!unit.empty() && digits.size() > unit.size() && digits.compare(digits.size() - unit.size(), unit.size(), unit) == 0) {
        digits.resize(digits.size() - unit.size());
    }
    char *end = nullptr;
    // `end` is set only when strtod runs, so the check below tests for empty digits before it
    // looks at `end`.
    const double v = digits.empty() ? NAN : std::strtod(digits.c_str(), &end);
    // strtod alone would take more than the syntax allows, such as "1e3", "0x10", "inf" or a
    // leading blank; the character set shuts these out. The end check catches what passes the set
    // but is no single number: "1.2.3" stops after "1.2".
    if (digits.empty() || end != digits.c_str() + digits.size() || !std::isfinite(v) || v < 0 ||
        digits.find_first_not_of("0123456789.") != std::string::npos) {
        throw UsageError("--fail-if-worse " + part + ": '" + text + "' is not a number of at least 0" +
                         (unit.empty() ? "" : " (in " + unit + ")"));
    }
    return v;
}

std::string row_name(const OutcomeRow &r) { return r.key + ", generation " + std::to_string(r.generation); }

}  // namespace

Tolerances parse_tolerances(const std::string &text)
{
    Tolerances t;
    size_t start = 0;
    // `<=` lets the loop run once more for an empty last part, so "bias=5mm," and an empty text
    // both end in the NAME=VALUE error and do not pass silently. Without a further comma, `start`
    // is set past the end, which stops the loop.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? text.size() + 1 : comma + 1;
        const size_t eq = part.find('=');
        // Without a '=', `eq` is npos and the name is the whole part; the check below throws
        // before either is used. A name given twice keeps its last value.
        const std::string name = part.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : part.substr(eq + 1);
        if (eq == std::string::npos) {
            throw UsageError("--fail-if-worse " + part +
                             ": expected NAME=VALUE, NAME one of detection, bias, spread, false, changed");
        }
        if (name == "detection") {
            // Only a percentage is divided: "1%" gives 0.01, and "0.01" is taken as it is. A bare
            // "%" is not treated as a percentage and fails as a number.
            const bool percent = value.size() > 1 && value.back() == '%';
            t.detection = percent ? amount(part, value, "%") / 100 : amount(part, value, "");
        } else if (name == "bias") {
            t.bias_mm = amount(part, value, "mm");
        } else if (name == "spread") {
            t.spread_mm = amount(part, value, "mm");
        } else if (name == "false") {
            t.false_per_frame = amount(part, value, "");
        } else if (name == "changed") {
            const double n = amount(part, value, "");
            // The upper bound keeps the value where a double still holds whole numbers exactly, so
            // the cast to 64 bits neither rounds nor overflows.
            if (n != std::floor(n) || n > 1e15) {
                throw UsageError("--fail-if-worse " + part + ": '" + value + "' is not a whole number of frames");
            }
            // The flag tells "changed=0", which allows no changed frame, from `changed` not being
            // named, which checks nothing.
            t.check_changed = true;
            t.changed = static_cast<uint64_t>(n);
        } else {
            throw UsageError("--fail-if-worse " + part +
                             ": unknown outcome '" + name + "' (outcomes: detection, bias, spread, false, changed)");
        }
    }
    return t;
}

std::vector<std::string> worse_than(const Comparison &c, const Tolerances &t)
{
    // A hair of slack, so that equal outcomes computed in another order are never "worse". An outcome
    // is compared only where both sides have it: a row that only B has is no worse than nothing.
    constexpr double kSlack = 1e-9;
    std::vector<std::string> worse;
    for (const OutcomeChange &ch : c.rows) {
        const OutcomeRow &a = ch.a, &b = ch.b;
        // Detection is a fraction here and is turned into percent only for the message. From 0.95
        // to 0.93 is 0.02 lower: beyond an allowance of 0.01, within one of 0.03.
        if (a.true_targets > 0 && a.detection() - b.detection() > t.detection + kSlack) {
            worse.push_back(row_name(a) + strprintf(": detection %.1f %% -> %.1f %%, %.1f points lower, allowed %.1f",
                                                    100 * a.detection(), 100 * b.detection(),
                                                    100 * (a.detection() - b.detection()), 100 * t.detection));
        }
        // Only the distance from 0 counts, not the sign. With 5 mm allowed, -8 to +6 mm is an
        // improvement, while -3 to +9 mm is 6 mm further out and is listed.
        if (a.assigned > 0 && b.assigned > 0 && std::fabs(b.bias_mm) - std::fabs(a.bias_mm) > t.bias_mm + kSlack) {
            worse.push_back(row_name(a) + strprintf(": bias %+.1f mm -> %+.1f mm, %.1f mm further from 0, allowed %s mm",
                                                    a.bias_mm, b.bias_mm, std::fabs(b.bias_mm) - std::fabs(a.bias_mm),
                                                    format_number(t.bias_mm).c_str()));
        }
        // A spread needs at least two assigned targets on each side; a single one has nothing to
        // spread against.
        if (a.assigned > 1 && b.assigned > 1 && b.spread_mm - a.spread_mm > t.spread_mm + kSlack) {
            worse.push_back(row_name(a) + strprintf(": spread %.1f mm -> %.1f mm, %.1f mm wider, allowed %s mm",
                                                    a.spread_mm, b.spread_mm, b.spread_mm - a.spread_mm,
                                                    format_number(t.spread_mm).c_str()));
        }
        // The rate is per scored frame, so a side whose frames were all refused has none to
        // compare.
        if (a.scored_frames > 0 && b.scored_frames > 0 && b.false_per_frame() - a.false_per_frame() > t.false_per_frame + kSlack) {
            worse.push_back(row_name(a) + strprintf(": false targets per frame %.3f -> %.3f, allowed %s more",
                                                    a.false_per_frame(), b.false_per_frame(),
                                                    format_number(t.false_per_frame).c_str()));
        }
        // Refusals have no tolerance: one more than on side A is enough. The counts are compared
        // as they are, not as a share of the frames.
        if (b.refused > a.refused) {
            worse.push_back(row_name(a) + strprintf(": %u frames refused by the processing, against %u", b.refused,
                                                    a.refused));
        }
    }
    // This is checked once for the whole comparison, after the rows, and uses the full count, not
    // the length of the list of changes, which may have been cut short.
    if (t.check_changed && c.changed_frames > t.changed) {
        worse.push_back(strprintf("%llu frames changed their verdict, allowed %llu",
                                  static_cast<unsigned long long>(c.changed_frames),
                                  static_cast<unsigned long long>(t.changed)));
    }
    return worse;
}

std::string gate_text(const std::string &tolerances, const std::vector<std::string> &worse)
{
    // The leading line break sets the verdict off from the table above it. `tolerances` is
    // repeated as the caller passed it, not rebuilt from the parsed values.
    std::string text = worse.empty() ? "\nnot worse than " + tolerances + "\n" : "\nworse than " + tolerances + ":\n";
    for (const std::string &w : worse) {
        text += "  " + w + "\n";
    }
    return text;
}

}  // namespace tarnek::tool
