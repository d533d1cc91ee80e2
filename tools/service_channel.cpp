// Driving the library's service over the kernel double's local channel.
#include "service_channel.h"

#include "tool_error.h"

#ifdef TARNEK_HAVE_KERNEL_DOUBLE
#include "kernel_double.h"
#endif

namespace tarnek::tool {

#ifdef TARNEK_HAVE_KERNEL_DOUBLE

namespace {
// Bounds the wait for the ping as well as for replies. The messages divide it by 1000, so it
// should stay a whole number of seconds.
constexpr int kReplyTimeoutMs = 5000;
}

// The double is installed before tarnek_daemon_init so that the socket opened there is already
// redirected. A constructor that throws gets no destructor call, so each failure path undoes by
// hand what has been done so far.
ServiceChannel::ServiceChannel(const DriverLibrary &lib) : lib_(lib)
{
    auto &kernel = kernel_double::KernelDouble::instance();
    kernel.install();
    const int rc = TARNEK_CALL(lib_, tarnek_daemon_init)();
    if (rc != 0) {
        kernel.uninstall();
        throw ToolError("tarnek_daemon_init returned " + std::to_string(rc));
    }
    // The ping is taken off the channel before the service runs; left there, it would be received
    // as the answer to the first request.
    const auto ping = kernel.receive(kReplyTimeoutMs);
    if (!ping) {
        TARNEK_CALL(lib_, tarnek_daemon_deinit)();
        kernel.uninstall();
        throw ToolError("the service sent no ping after tarnek_daemon_init");
    }
    ping_ = *ping;
    TARNEK_CALL(lib_, tarnek_daemon_run)();
    running_ = true;
}

// Takes the steps back in reverse: the service is shut down while the double is still installed,
// and the double goes last.
ServiceChannel::~ServiceChannel()
{
    if (running_) {
        TARNEK_CALL(lib_, tarnek_daemon_deinit)();
    }
    kernel_double::KernelDouble::instance().uninstall();
}

// For requests that are sure to be answered: one that the service ignores costs the full 5 s and
// then throws, where answer_of would return nothing.
Bytes ServiceChannel::exchange(const Bytes &request)
{
    auto &kernel = kernel_double::KernelDouble::instance();
    if (!kernel.send(request)) {
        throw ToolError("sending a " + std::to_string(request.size()) + "-byte request to the service failed");
    }
    const auto reply = kernel.receive(kReplyTimeoutMs);
    if (!reply) {
        throw ToolError("the service did not answer a process-" + std::to_string(process_no_of(request)) +
                        " request within " + std::to_string(kReplyTimeoutMs / 1000) + " s");
    }
    return *reply;
}

std::optional<Bytes> ServiceChannel::answer_of(const Bytes &request)
{
    auto &kernel = kernel_double::KernelDouble::instance();
    if (!kernel.send(request)) {
        throw ToolError("sending a " + std::to_string(request.size()) + "-byte request to the service failed");
    }
    // In steps of a millisecond: a reply ends the wait at once, and a service that has gone on to its
    // next receive has sent all it will send for this request.
    for (int waited = 0; waited < kReplyTimeoutMs; ++waited) {
        if (auto reply = kernel.receive(1)) {
            return reply;
        }
        // The reply may arrive between the end of the 1 ms wait and this check, so the channel is
        // read once more without waiting; an empty result then means that no answer was sent.
        if (kernel.library_finished()) {
            return kernel.receive(0);
        }
    }
    throw ToolError("the service neither answered nor finished a process-" + std::to_string(process_no_of(request)) +
                    " request within " + std::to_string(kReplyTimeoutMs / 1000) + " s");
}

#else

// This constructor always throws, so no object exists in this build and the members below serve
// only to satisfy the linker.
ServiceChannel::ServiceChannel(const DriverLibrary &lib) : lib_(lib)
{
    throw ToolError("this tarnek was built without the kernel double (kernel_double/), so it cannot play the "
                    "kernel driver; `tarnek process` runs the same processing offline");
}

ServiceChannel::~ServiceChannel() = default;

Bytes ServiceChannel::exchange(const Bytes &) { return {}; }

std::optional<Bytes> ServiceChannel::answer_of(const Bytes &) { return std::nullopt; }

#endif

}  // namespace tarnek::tool
