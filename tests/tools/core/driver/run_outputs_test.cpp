// The outputs of a run through the service: the kernel double's capture written into an output of the
// tool, and the service's log lines routed away from the terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "tools/core/capture/datagram_stream.h"
#include "tools/core/driver/capture_switch.h"

#include "tests/tools/tool_test_support.h"
#include "tools/core/driver/service_channel.h"
#include "tools/core/driver/service_log.h"

#ifdef TARNEK_HAVE_KERNEL_DOUBLE
#include "capture.h"
#endif

namespace tarnek::tool {
namespace {

using testing::error_of;
using testing::read_whole;

// Descriptor 2 goes to a file of the test while `f` runs; returns what reached it.
std::string standard_error_of(const std::function<void()> &f)
{
    // The path is the same for each call, so O_TRUNC below is what keeps one call's text out of
    // the next one's result.
    const std::string path = testing::temp_path("stderr.txt");
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A second descriptor holds the real standard error while 2 points at the file. The restore
    // after `f()` runs only when `f` returns, so a body that provokes an exception has to catch it
    // itself, as AFailedRunKeepsItsLog does.
    const int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    close(file);
    f();
    dup2(saved, STDERR_FILENO);
    close(saved);
    return read_whole(path);
}

// Writes straight to the descriptor, past any stdio buffer, so the text arrives in the order of
// the calls and passes through whatever descriptor 2 is at that moment. ASSERT_EQ can stand here
// because the function returns void.
void say(const std::string &line) { ASSERT_EQ(write(STDERR_FILENO, line.data(), line.size()), static_cast<ssize_t>(line.size())); }

const char *const kServiceLines = "I/TARNEK_DRVIER: TARNEK_DRVIER tarnek_daemon_init<192>: socket open to id 38\n"
                                  "E/TARNEK_DRVIER: TARNEK_DRVIER receive<88>: recvmsg failed\n";
const char *const kOtherLines = "tarnek: warning: something of the tool's own\n==1==ERROR: a sanitizer's report\n";

TEST(ServiceLog, TheServiceLinesGoNowhereByDefaultAndEverythingElsePasses)
{
    const std::string seen = standard_error_of([] {
        ServiceLog log("");
        say(kServiceLines);
        say(kOtherLines);
        // Without a newline the log can't tell from a line end that this text is complete; it
        // still has to come out, and before what is written after `finish()`.
        say("a last line without its end");
        log.finish();
        // After `finish()` descriptor 2 must be the test's file again. The expected string has
        // this text directly behind the unfinished line, so no newline may be added between them.
        say("after the service\n");
    });
    EXPECT_EQ(seen, std::string(kOtherLines) + "a last line without its end" + "after the service\n");
}

TEST(ServiceLog, ShownOnStandardErrorOrWrittenToAFile)
{
    EXPECT_EQ(standard_error_of([] {
                  ServiceLog log("-");
                  say(kServiceLines);
                  log.finish();
              }),
              kServiceLines);
    const std::string path = testing::temp_path("service.log");
    // Removes what an earlier run of the test left, so the content read at the end can only come
    // from this log.
    unlink(path.c_str());
    const std::string seen = standard_error_of([&] {
        ServiceLog log(path);
        say(kServiceLines);
        say(kOtherLines);
        log.finish();
    });
    EXPECT_EQ(seen, kOtherLines);
    EXPECT_EQ(read_whole(path), kServiceLines);
}

// The log of a run that fails is what tells why: it is put in place all the same.
TEST(ServiceLog, AFailedRunKeepsItsLog)
{
    const std::string path = testing::temp_path("failed-service.log");
    unlink(path.c_str());
    standard_error_of([&] {
        try {
            ServiceLog log(path);
            say(kServiceLines);
            // Thrown past `finish()`, so the destructor of `log` alone has to bring the file into
            // place while the exception unwinds.
            throw ToolError("the service did not answer");
        } catch (const ToolError &) {
        }
    });
    EXPECT_EQ(read_whole(path), kServiceLines);
}

TEST(ServiceLog, ItsFileIsAnOutputLikeAnyOther)
{
    // An empty name gives the temporary folder itself, which serves as a path that exists but
    // can't be written as a file.
    const std::string dir = testing::temp_path("");
    EXPECT_EQ(error_of([&] { ServiceLog log(dir); }), dir + " is a directory, not a file to write");
    const std::string full = testing::device_like(true);
    std::string message;
    // `error_of` sits inside `standard_error_of`, so the exception is caught before descriptor 2
    // is restored. The other way round the restore would be skipped.
    const std::string seen = standard_error_of([&] {
        message = error_of([&] {
            ServiceLog log(full);
            say(kServiceLines);
            log.finish();
        });
    });
    EXPECT_EQ(message, "cannot write " + full + ": No space left on device");
    // The service's lines don't fall back to the terminal when their file can't take them.
    EXPECT_EQ(seen, "");
}

#ifdef TARNEK_HAVE_KERNEL_DOUBLE

TEST(CaptureSwitch, TheCaptureIsPutInPlaceOnlyWhenFinished)
{
    namespace kd = kernel_double;
    const Bytes ping = read_datagram_file(testing::fixture("ping.hex"));
    const std::string path = testing::temp_path("switch.pcap");
    {
        // The stream is a temporary: it is closed at the end of this statement, so the old content
        // is on disk before the switch opens.
        std::ofstream(path) << "old capture";
        CaptureSwitch capture(path);
        kd::capture_datagram(kd::CaptureDirection::ToKernel, ping.data(), ping.size());
    }
    EXPECT_EQ(read_whole(path), "old capture") << "a run that failed replaced the capture";
    EXPECT_EQ(testing::replacement_of(path), "");
    {
        CaptureSwitch capture(path);
        kd::capture_datagram(kd::CaptureDirection::ToKernel, ping.data(), ping.size());
        capture.finish();
        // Repeats the same datagram, so a capture still active after `finish()` would show as a
        // second record and make the last `stream.next(d)` true.
        kd::capture_datagram(kd::CaptureDirection::ToKernel, ping.data(), ping.size());  // after the finish
    }
    DatagramStream stream(path);
    CapturedDatagram d;
    ASSERT_TRUE(stream.next(d));
    EXPECT_EQ(d.datagram, ping);
    EXPECT_FALSE(stream.next(d));
}

TEST(CaptureSwitch, AWriteThatFailsIsTheRunsError)
{
    namespace kd = kernel_double;
    const std::string full = testing::device_like(true);
    // Nothing is captured here: the constructor alone must report the full device, before a run
    // would start.
    EXPECT_EQ(error_of([&] { CaptureSwitch capture(full); }), "cannot write " + full + ": No space left on device");
    // A full disk in the middle of the run (here: the file size limit): the run fails, the old file stays.
    const Bytes reply = read_datagram_file(testing::fixture("ambient_dmax_reply.hex"));
    const std::string path = testing::temp_path("full.pcap");
    std::ofstream(path) << "old capture";
    std::string message;
    testing::with_file_size_limit(4096, [&] {
        CaptureSwitch capture(path);
        // 200 records exceed the 4096 bytes as soon as one takes more than 20 (200 x 21 = 4200).
        // These calls stand outside `error_of`, so the failed write has to be remembered and
        // raised by `finish()`.
        for (int i = 0; i < 200; ++i) {
            kd::capture_datagram(kd::CaptureDirection::ToKernel, reply.data(), reply.size());
        }
        message = error_of([&] { capture.finish(); });
    });
    EXPECT_EQ(message, "cannot write " + path + ": File too large");
    EXPECT_EQ(read_whole(path), "old capture");
    EXPECT_EQ(testing::replacement_of(path), "");
}

#endif

}  // namespace
}  // namespace tarnek::tool
