// A command's outputs are checked against its inputs and each other, whatever their spelling, before
// the work starts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <fstream>
#include <thread>

#include "tests/tools/tool_test_support.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/files/command_files.h"
#include "tools/core/files/output_file.h"

namespace tarnek::tool {
namespace {

using testing::error_of;
using testing::fresh_folder;
using testing::names_in;
using testing::read_whole;

// The exit status a command would end with: that of the ToolError, or 0 when nothing is thrown.
// Exceptions of other types pass through and fail the test.
int status_of(const std::function<void()> &f)
{
    try {
        f();
    } catch (const ToolError &e) {
        return e.status();
    }
    return 0;
}

TEST(CommandFiles, AnOutputThatIsAnInputIsRefusedWhateverItsSpelling)
{
    const std::string dir = fresh_folder("spellings");
    const std::string input = testing::temp_file("spellings/run.jsonl", "{}\n");
    // A hard link is a second name of equal standing: no tidying of the path reveals it, so the
    // files themselves have to be compared.
    ASSERT_EQ(link(input.c_str(), (dir + "/hard.jsonl").c_str()), 0);
    ASSERT_EQ(symlink("run.jsonl", (dir + "/soft.jsonl").c_str()), 0);
    // The folder has to exist, or "sub/.." would not resolve and the third spelling would name
    // nothing.
    mkdir((dir + "/sub").c_str(), 0700);
    for (const std::string &output : {input, dir + "/./run.jsonl", dir + "/sub/../run.jsonl", dir + "/hard.jsonl",
                                      dir + "/soft.jsonl", dir + "//run.jsonl"}) {
        // Builds the whole list anew at each call, as the check runs twice: once for its message
        // and once for its status.
        const auto check = [&] { CommandFiles().input(input).output(output, "-o").check(); };
        EXPECT_EQ(error_of(check), "-o " + output + " is the same file as the input " + input +
                                       ": writing it would destroy what is read; name another file");
        EXPECT_EQ(status_of(check), kExitUsageError) << output;
    }
    EXPECT_EQ(read_whole(input), "{}\n");
    // The counterpart: a different name in the same folder is accepted, so the refusals above
    // don't come from the folder being shared.
    EXPECT_EQ(error_of([&] { CommandFiles().input(input).output(dir + "/other.html", "-o").check(); }), "(no error)");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"hard.jsonl", "run.jsonl", "soft.jsonl", "sub"}))
        << "checking creates nothing";
}

TEST(CommandFiles, TwoOutputsNamingOneFileAreRefused)
{
    const std::string dir = fresh_folder("two-outputs");
    const std::string existing = testing::temp_file("two-outputs/old.pcap", "old");
    mkdir((dir + "/sub").c_str(), 0700);
    struct Case {
        std::string first;
        std::string second;
    };
    // The first two pairs name a file that doesn't exist, so there is nothing on disk to compare
    // and the folder and last name must decide. The third pair exists and can be compared as a
    // file.
    const Case cases[] = {
        {dir + "/new.jsonl", dir + "/./new.jsonl"},  // a name not taken yet, by its folder
        {dir + "/new.jsonl", dir + "/sub/../new.jsonl"},
        {existing, dir + "/sub/../old.pcap"},
    };
    for (const Case &c : cases) {
        const auto check = [&] { CommandFiles().output(c.first, "--record").output(c.second, "--capture").check(); };
        EXPECT_EQ(error_of(check), "--capture " + c.second + " is the same file as --record " + c.first +
                                       ": both would be written into one file; name another file for one of them");
        EXPECT_EQ(status_of(check), kExitUsageError);
    }
    EXPECT_EQ(read_whole(existing), "old");
    EXPECT_EQ(error_of([&] { CommandFiles().output(dir + "/a", "--record").output(dir + "/b", "--capture").check(); }),
              "(no error)");
    // The first output has no option name, as it is the command's own text; the second one asking
    // for the same stream is the one refused.
    EXPECT_EQ(error_of([] { CommandFiles().output("-", "").output("-", "--capture").check(); }),
              "--capture - is standard output, which the command's own lines take already; name a file");
    // A device holds nothing to mix or destroy: two outputs may both go to it.
    const std::string device = testing::device_like(false);
    EXPECT_EQ(error_of([&] { CommandFiles().output(device, "--record").output(device, "--capture").check(); }),
              "(no error)");
    // A named pipe is one stream for its reader: two outputs would be mixed in it.
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(status_of([&] { CommandFiles().output(fifo, "--record").output(fifo, "--capture").check(); }),
              kExitUsageError);
    // The exception for devices doesn't cover pipes on the input side either: reading and writing
    // one pipe is refused like a file.
    EXPECT_EQ(status_of([&] { CommandFiles().input(fifo).output(fifo, "-o").check(); }), kExitUsageError);
}

TEST(CommandFiles, StandardOutputAndInputAreComparedToo)
{
    const std::string dir = fresh_folder("standard");
    const std::string input = testing::temp_file("standard/run.jsonl", "{}\n");
    // Text still in the buffer would otherwise be flushed later, possibly into the input file that
    // takes over standard output.
    std::fflush(stdout);
    const int saved_out = dup(STDOUT_FILENO);
    // O_APPEND without O_TRUNC, as the shell's `>>` opens it, so the input keeps its content while
    // both sides refer to it.
    const int appending = open(input.c_str(), O_WRONLY | O_APPEND);  // tarnek report run.jsonl >> run.jsonl
    dup2(appending, STDOUT_FILENO);
    close(appending);
    const std::string to_stdout = error_of([&] { CommandFiles().input(input).output("-", "").check(); });
    // Standard output is restored before the expectation, as gtest prints a failure there and the
    // text would land in the input file.
    dup2(saved_out, STDOUT_FILENO);
    close(saved_out);
    EXPECT_EQ(to_stdout, "standard output is the same file as the input " + input +
                             ": writing it would destroy what is read; name another file");

    const int saved_in = dup(STDIN_FILENO);
    const int reading = open(input.c_str(), O_RDONLY);  // tarnek decode - < run.jsonl -o run.jsonl
    dup2(reading, STDIN_FILENO);
    close(reading);
    // The input has no path to compare here, so the match has to come from the file behind
    // descriptor 0. The message calls it "standard input".
    const std::string from_stdin = error_of([&] { CommandFiles().input("-").output(input, "-o").check(); });
    dup2(saved_in, STDIN_FILENO);
    close(saved_in);
    EXPECT_EQ(from_stdin, "-o " + input + " is the same file as the input standard input: writing it would destroy "
                                          "what is read; name another file");
}

TEST(CommandFiles, EveryOutputIsCheckedBeforeTheWork)
{
    const std::string dir = fresh_folder("checked");
    // The first output is fine and the second is not, so the check has to go through the whole
    // list and still leave nothing behind for the first.
    EXPECT_EQ(error_of([&] { CommandFiles().output(dir + "/fine.json", "--record").output(dir, "--summary-json").check(); }),
              dir + " is a directory, not a file to write");
    EXPECT_EQ(error_of([&] { CommandFiles().output(dir + "/absent/summary.json", "--summary-json").check(); }),
              "cannot write " + dir + "/absent/summary.json: No such file or directory");
    // Holds for both refusals: neither fine.json nor the absent folder was created by checking.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarnek::tool
