// What a replay found, as JSON: the summary's counts, the differences by field and the replay's text, for
// a front end that reads them as data.
#ifndef TARNEK_TOOLS_CORE_REPLAY_REPLAY_JSON_H
#define TARNEK_TOOLS_CORE_REPLAY_REPLAY_JSON_H

#include <string>

#include "tools/core/common/json.h"
#include "tools/core/replay/replay.h"

namespace tarnek::tool {

// {"source": ..., "library": ..., "requests": N, "identical": ..., "left_out": N, "passes": bool,
// "differences": [{"reply_frame", "request_frame", "process", "pairing", "record", "field", "captured",
// "replayed", "text"}, ...], "text": the summary and differences as `tarnek replay` prints them, or
// "nothing_compared": the line `tarnek replay` fails with when nothing was compared}.
json replay_json(const ReplaySummary &summary, const ReplayOptions &options, const std::string &library);

}  // namespace tarnek::tool

#endif
