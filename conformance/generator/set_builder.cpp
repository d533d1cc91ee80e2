// The set builder: export calls through the call table, requests through the service over the
// kernel double.
#include "conformance/generator/set_builder.h"

#include <cstdio>
#include <cstdlib>

#include "kernel_double.h"
#include "tarnek/tarnek_driver.h"
#include "tarnek/tarnek_protocol.h"

namespace tarnek::conformance::generator {

namespace kd = tarnek::kernel_double;

namespace {

// Ends the whole run with status 1. Since main writes the set only after finish(), a failed check
// leaves no set written by this run.
[[noreturn]] void stop(const std::string &message)
{
    std::fprintf(stderr, "conformance generator: %s\n", message.c_str());
    std::exit(1);
}

// Zeroes the four port bytes, so that recorded datagrams do not depend on the port of the run. A
// datagram too short to hold the field stays as it is.
void clear_port(std::vector<uint8_t> &datagram)
{
    if (datagram.size() >= TARNEK_NLMSG_PID_OFFSET + 4) {
        std::memset(datagram.data() + TARNEK_NLMSG_PID_OFFSET, 0, 4);
    }
}

}  // namespace

void expect(bool condition, const std::string &what)
{
    if (!condition) {
        stop("a vector does not cover what it is for: " + what);
    }
}

// Each argument adds its bytes to one flat buffer and its size to sizes_, which SetBuilder::call
// later compares with the table entry by entry.
Args &Args::bytes(const void *data, std::size_t size)
{
    const auto *p = static_cast<const uint8_t *>(data);
    data_.insert(data_.end(), p, p + size);
    sizes_.push_back(size);
    return *this;
}

Args &Args::scalar(uint64_t value, std::size_t width)
{
    append_le(data_, value, width);
    sizes_.push_back(width);
    return *this;
}

int64_t Output::result() const
{
    const std::size_t width = call_->result_size;
    const uint64_t raw = load_le(bytes_.data(), width);
    // The sign bit of a result of this width. Width 0 is handled apart, because the shift count
    // would wrap below zero.
    const uint64_t sign = width == 0 ? 0 : uint64_t{1} << (8 * width - 1);
    // Sign-extends by flipping the sign bit and subtracting it: for one byte 0xFF, 0xFF ^ 0x80 is
    // 0x7F, and 0x7F - 0x80 gives -1.
    return width == 0 ? 0 : static_cast<int64_t>((raw ^ sign) - sign);
}

uint64_t Output::unsigned_result() const { return load_le(bytes_.data(), call_->result_size); }

const uint8_t *Output::part(const char *arg_name, std::size_t size) const
{
    // Outputs follow the result in argument order, and other kinds take no room: after a 4-byte
    // result and a 16-byte first output, the second starts at 20. The pointer returned points into
    // bytes_, it is not a copy.
    std::size_t at = call_->result_size;
    for (const ArgEntry &arg : call_->args) {
        if (arg.kind != ArgKind::kOutput) {
            continue;
        }
        if (std::strcmp(arg.name, arg_name) == 0) {
            if (arg.size != size) {
                stop(std::string("output ") + arg_name + " of " + call_->name + " read with a wrong size");
            }
            return bytes_.data() + at;
        }
        at += arg.size;
    }
    stop(std::string(call_->name) + " has no output " + arg_name);
}

// The service of the library, started over the kernel double's socket pair on first use.
class ServiceUnderDouble {
public:
    ServiceUnderDouble()
    {
        kd::KernelDouble &kernel = kd::KernelDouble::instance();
        kernel.install(kd::Transport::kSocketPair);
        if (tarnek_daemon_init() != 0) {
            stop("tarnek_daemon_init failed");
        }
        // The ping is taken off the socket here, before the service runs, so that the first
        // receive in exchange() gets a reply and not the ping.
        auto ping = kernel.receive();
        if (!ping) {
            stop("no ping from the service");
        }
        ping_ = *ping;
        clear_port(ping_);
        tarnek_daemon_run();
    }
    // Undoes the constructor in reverse: the service stops before the transport under it is
    // removed.
    ~ServiceUnderDouble()
    {
        tarnek_daemon_deinit();
        kd::KernelDouble::instance().uninstall();
    }

    // Takes the next datagram received as the reply, so requests go strictly one at a time.
    std::vector<uint8_t> exchange(const std::vector<uint8_t> &request)
    {
        kd::KernelDouble &kernel = kd::KernelDouble::instance();
        if (!kernel.send(request)) {
            stop("a request could not be sent");
        }
        auto reply = kernel.receive();
        if (!reply) {
            stop("a request got no reply");
        }
        clear_port(*reply);
        return *reply;
    }

    const std::vector<uint8_t> &ping() const { return ping_; }

private:
    std::vector<uint8_t> ping_;
};

SetBuilder::SetBuilder(std::string version) { set_.version = std::move(version); }

SetBuilder::~SetBuilder() = default;

// One service instance answers all requests until finish(), so any state it keeps carries over
// from one request to the next.
ServiceUnderDouble &SetBuilder::service()
{
    if (!service_) {
        service_ = std::make_unique<ServiceUnderDouble>();
    }
    return *service_;
}

void SetBuilder::add(const std::string &call, const std::string &what, std::vector<uint8_t> input,
                     std::vector<uint8_t> output)
{
    // The empty test must come first, as front() and back() need at least one character.
    if (what.empty() || what.find('\n') != std::string::npos || what.front() == ' ' || what.back() == ' ') {
        stop("a vector of " + call + " needs a one-line description");
    }
    // A description must be unique within its call; different calls may share one.
    for (const Vector &v : set_.vectors) {
        if (v.call == call && v.what == what) {
            stop("two vectors of " + call + " are both \"" + what + "\"");
        }
    }
    Vector v;
    // Indices count from 1 in the order of adding, so reordering the calls renumbers the vectors.
    v.index = static_cast<unsigned>(set_.vectors.size() + 1);
    v.call = call;
    v.what = what;
    v.input = std::move(input);
    v.output = std::move(output);
    set_.vectors.push_back(std::move(v));
}

Output SetBuilder::call(const char *export_name, const std::string &what, const Args &args)
{
    const CallEntry *call = find_call(export_name);
    if (call == nullptr) {
        stop(std::string("no call ") + export_name);
    }
    const std::vector<std::size_t> &sizes = args.sizes();
    // The counts are compared first, and the loop stops once fits is false, so call->args[i] stays
    // in range.
    bool fits = sizes.size() == call->args.size();
    for (std::size_t i = 0; fits && i < sizes.size(); ++i) {
        fits = sizes[i] == call->args[i].size;
    }
    if (!fits) {
        stop(std::string("the arguments of \"") + what + "\" do not fit " + export_name);
    }
    CallOutcome outcome = run_call(*call, args.data());
    if (!outcome.changed_inputs.empty()) {
        stop(std::string(export_name) + " changed its read-only " + outcome.changed_inputs.front() + " in \"" + what +
             "\"");
    }
    // Recorded only after the size and read-only checks have passed.
    add(export_name, what, args.data(), outcome.output);
    return Output(*call, outcome.output);
}

std::vector<uint8_t> SetBuilder::request(const std::string &what, const std::vector<uint8_t> &datagram)
{
    std::vector<uint8_t> reply = service().exchange(datagram);
    add(kDatagramCall, what, datagram, reply);
    return reply;
}

// Records the ping kept from the service's start, starting it if needed; no new one is awaited.
std::vector<uint8_t> SetBuilder::ping(const std::string &what)
{
    const std::vector<uint8_t> ping = service().ping();
    add(kPingCall, what, {}, ping);
    return ping;
}

VectorSet SetBuilder::finish()
{
    service_.reset();
    // Moves the vectors out, so the builder must not be used afterwards.
    return std::move(set_);
}

}  // namespace tarnek::conformance::generator
