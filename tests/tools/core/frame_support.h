// Frames of scenes for the tests of the tool's readers of frames: the report and the export.
#ifndef TARNEK_TESTS_TOOLS_CORE_FRAME_SUPPORT_H
#define TARNEK_TESTS_TOOLS_CORE_FRAME_SUPPORT_H

#include <cstring>
#include <string>
#include <vector>

#include "tests/tools/frame_list.h"
#include "tests/tools/tool_test_support.h"
#include "tools/core/capture/frame_source.h"
#include "tools/core/process/process_runner.h"
#include "tools/core/process/requests.h"
#include "tools/core/scene/scene.h"
#include "tools/core/wire/record_bytes.h"

namespace tarnek::tool::testing {

// A histogram-processing reply with these results (or, for another status, the error reply).
inline Bytes reply_with(const TARNEK_range_results &results, uint16_t status = protocol::IPP_STATUS_OK)
{
    const ProcessSpec &p = *find_process(protocol::IPP_PROC_HIST_PROCESS);
    Bytes reply(reply_length(status == protocol::IPP_STATUS_OK ? p.reply_payload : TARNEK_IPP_HEADER_ONLY_PAYLOAD), 0);
    store_scalar(Kind::U32, reply.data() + TARNEK_NLMSG_LEN_OFFSET, protocol::NL_MSG_BUF_SIZE);
    reply[TARNEK_IPP_PROCESS_NO_OFFSET] = p.number;
    store_scalar(Kind::U16, reply.data() + TARNEK_IPP_STATUS_OFFSET, status);
    if (status == protocol::IPP_STATUS_OK) {
        std::memcpy(reply.data() + p.outputs.front().offset, &results, sizeof results);
    }
    return reply;
}

// A frame of a scene as the demo would record it, the reply being the offline result.
inline FrameExchange scene_frame(const Scene &scene, uint8_t generation, const std::string &name, int64_t number)
{
    const auto &lib = testing::library();
    const ProcessRequest request = scene_request(lib, scene, generation);
    FrameExchange f;
    f.request = build_request(*request.process_info, request.args);
    f.reply = reply_with(record_of<TARNEK_range_results>(run_process(lib, request).outputs.at("results")));
    f.scene = name;
    f.frame = number;
    f.truth_known = true;
    f.truth = synthesise(lib, scene).truth;
    return f;
}

}  // namespace tarnek::tool::testing

#endif
