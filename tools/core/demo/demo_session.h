// The demo's session with the service: the service started over the kernel double, every request sent
// and its reply taken, each datagram written to the recording with what it was sent for, and the waits timed.
#ifndef TARNEK_TOOLS_CORE_DEMO_DEMO_SESSION_H
#define TARNEK_TOOLS_CORE_DEMO_DEMO_SESSION_H

#include <cstddef>
#include <cstring>

#include "tools/core/capture/recording_output.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/driver/service_channel.h"
#include "tools/core/wire/datagram_json.h"

namespace tarnek::tool {

// Writes each datagram of the run with its exchange, direction and context.
class Recorder {
public:
    // Nothing is written when `out` is null.
    explicit Recorder(RecordingOutput *out) : out_(out) {}
    // `context` holds what the datagram was sent for (label, scene, generation, frame, truth).
    void write(unsigned exchange, RecordedDirection direction, RecordedDatagram &context, const Bytes &datagram);

private:
    RecordingOutput *out_;
};

class DemoSession {
public:
    // Starts the service and records its ping.
    DemoSession(const DriverLibrary &lib, RecordingOutput *record);

    const Bytes &ping() const { return channel_.ping(); }
    // Sends one request and returns its reply, both recorded with `context` (its label and what it says of
    // the frame); the wait for the reply is added to `*seconds`.
    Bytes exchange(const Bytes &request, RecordedDatagram context, double *seconds);
    // The exchanges so far.
    unsigned count() const { return count_; }

private:
    Recorder recorder_;
    ServiceChannel channel_;
    unsigned count_ = 0;
};

// The record at `offset` of a reply; zeros when the reply is too short to hold it.
template <typename T>
T reply_record(const Bytes &reply, size_t offset)
{
    T record;
    std::memset(static_cast<void *>(&record), 0, sizeof record);
    if (reply.size() >= offset + sizeof record) {
        std::memcpy(static_cast<void *>(&record), reply.data() + offset, sizeof record);
    }
    return record;
}

// Throws ToolError, "WHAT: the service answered STATUS", for a reply whose status is not ok.
void check_ok(const Bytes &reply, const char *what);

}  // namespace tarnek::tool

#endif
