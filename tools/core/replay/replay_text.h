// What a replay found, in words: the summary, then one line per difference; or why it compared nothing.
#ifndef TARNEK_TOOLS_CORE_REPLAY_REPLAY_TEXT_H
#define TARNEK_TOOLS_CORE_REPLAY_REPLAY_TEXT_H

#include <string>

#include "tools/core/replay/replay.h"

namespace tarnek::tool {

// The summary, then one line per difference.
std::string replay_text(const ReplaySummary &summary, const ReplayOptions &options, const std::string &library);
// Why a replay that compared nothing compared nothing, in one line.
std::string nothing_compared(const ReplaySummary &summary, const ReplayOptions &options);

}  // namespace tarnek::tool

#endif
