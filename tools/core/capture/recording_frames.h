// The histogram-processing frames of a `tarnek demo --record` recording, packed or JSON lines, read record
// by record.
#ifndef TARNEK_TOOLS_CORE_CAPTURE_RECORDING_FRAMES_H
#define TARNEK_TOOLS_CORE_CAPTURE_RECORDING_FRAMES_H

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tools/core/capture/datagram_stream.h"
#include "tools/core/capture/frame_source.h"
#include "tools/core/common/json_members.h"
#include "tools/core/files/input_file.h"

namespace tarnek::tool {

// Reads the records labelled "frame" and pairs each request with the reply of the same exchange. A JSON
// line gives its datagram as "bytes" (hex), or, without them, as the decoded "datagram"; "scene", "frame"
// and "truth" are the context the demo writes, as a packed record holds them too. Other records (ping,
// calibration, DMAX) are passed over, and so is a damaged line or block, which unread() names.
class RecordingReader : public FrameSource {
public:
    explicit RecordingReader(const std::string &path);
    // Reads an input already open, which must outlive the reader: packed or JSON lines, by its first bytes.
    explicit RecordingReader(InputFile &file);
    bool next(FrameExchange &frame) override;
    const std::string &name() const override { return file_.name(); }
    std::string left_out() const override;
    // The lines or blocks that could not be read (malformed, damaged, of another kind, a value out of its
    // range), each passed over, and where a packed file was cut.
    std::string unread() const override;

private:
    // Requests whose reply has not come yet, oldest first; a reply follows its request at once in a
    // recording, so only a few are ever kept.
    struct Pending {
        int64_t exchange;
        FrameExchange frame;
    };
    static constexpr size_t kMaxPending = 64;

    void open();
    bool read_line(std::string_view line, FrameExchange &done);
    bool read_packed(RecordedDatagram &d, FrameExchange &done);
    void wait_for_reply(int64_t exchange, FrameExchange frame);
    bool take_reply(int64_t exchange, Bytes reply, FrameExchange &done);
    std::string where() const;

    std::unique_ptr<InputFile> owned_;
    InputFile &file_;
    std::unique_ptr<LineReader> lines_;
    std::unique_ptr<PackedRecordingReader> packed_;
    std::vector<JsonMember> members_;
    std::deque<Pending> pending_;
    size_t unanswered_ = 0;
    size_t unasked_ = 0;
    DamagedLines damaged_;
};

}  // namespace tarnek::tool

#endif
