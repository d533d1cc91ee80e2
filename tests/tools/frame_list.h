// A frame source over frames held in memory, for the tests of what reads a stream of frames.
#ifndef TARNEK_TESTS_TOOLS_FRAME_LIST_H
#define TARNEK_TESTS_TOOLS_FRAME_LIST_H

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/core/capture/frame_source.h"

namespace tarnek::tool::testing {

// Gives the frames in turn; `on_next` sees how many were given before each call.
class ListSource : public FrameSource {
public:
    explicit ListSource(std::vector<FrameExchange> frames, std::function<void(size_t)> on_next = nullptr,
                        std::string name = "list <of> frames")
        : frames_(std::move(frames)), on_next_(std::move(on_next)), name_(std::move(name))
    {
    }
    bool next(FrameExchange &frame) override
    {
        if (on_next_) {
            on_next_(given_);
        }
        if (given_ == frames_.size()) {
            return false;
        }
        frame = frames_[given_++];
        return true;
    }
    const std::string &name() const override { return name_; }

private:
    std::vector<FrameExchange> frames_;
    std::function<void(size_t)> on_next_;
    size_t given_ = 0;
    std::string name_;
};

}  // namespace tarnek::tool::testing

#endif
