// Inputs are opened safely and read with a bound: directories, devices and sockets are refused by name,
// a pipe loses nothing, a peek is read again, a line is never longer than its bound.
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
#include "tools/core/files/input_file.h"
#include "tools/core/wire/datagram_file.h"

namespace tarnek::tool {
namespace {

using testing::error_of;
using testing::read_whole;

TEST(InputFile, RefusesWhatIsNotAFile)
{
    const std::string dir = testing::temp_path("");
    EXPECT_EQ(error_of([&] { InputFile f(dir, "datagram file"); }), dir + " is a directory, not a datagram file");
    EXPECT_EQ(error_of([] { InputFile f("/dev/zero", "datagram file"); }), "/dev/zero is a device, not a datagram file");
    const std::string absent = testing::temp_path("absent.bin");
    EXPECT_EQ(error_of([&] { InputFile f(absent, "JSON file"); }), "cannot open " + absent + ": No such file or directory");
}

TEST(InputFile, ReadsAreBounded)
{
    const std::string path = testing::temp_file("big.txt", std::string(5000, 'a'));
    InputFile big(path, "datagram file");
    EXPECT_EQ(error_of([&] { read_bounded(big, 4112, "a datagram is at most 4112 bytes"); }),
              path + " is 5000 bytes long; a datagram is at most 4112 bytes");
    InputFile small(path, "datagram file");
    EXPECT_EQ(read_bounded(small, 5000, "").size(), 5000u);
}

TEST(InputFile, AnEndlessPipeIsCutAtTheBound)
{
    const std::string fifo = testing::temp_path("endless.fifo");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        const std::string chunk(4096, '0');
        while (fd >= 0 && write(fd, chunk.data(), chunk.size()) > 0) {
        }
        if (fd >= 0) {
            close(fd);
        }
    });
    const std::string message = error_of([&] { read_datagram_file(fifo); });
    writer.join();
    EXPECT_EQ(message, fifo + " holds more than 16384 bytes; a datagram is at most 4112 bytes, or 16384 characters of hex");
}

// A writer that comes while the pipe is first opened (without blocking, to look at it) loses nothing:
// neither one that writes more than a pipe holds (its write must not break for want of a reader) nor
// one that writes a little and is gone before the reading starts (the reader must not then wait for
// another writer). The writers here come as early as they can.
TEST(InputFile, AWriterThatComesDuringTheOpenLosesNothing)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::string large(256 * 1024, 'x');
    const std::string small(1000, 'y');
    for (int round = 0; round < 3000; ++round) {
        const std::string &content = round % 2 == 0 ? large : small;
        const std::string fifo = testing::temp_path("early-writer.fifo");
        unlink(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] {
            int fd = -1;
            while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
            }
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            size_t written = 0;
            while (written < content.size()) {
                const ssize_t n = write(fd, content.data() + written, content.size() - written);
                if (n <= 0) {
                    // A broken pipe: come back once, so that a reader waiting for a writer sees the end.
                    close(fd);
                    fd = open(fifo.c_str(), O_WRONLY);
                    break;
                }
                written += static_cast<size_t>(n);
            }
            close(fd);
        });
        InputFile file(fifo, "capture");
        const std::string read = read_bounded(file, 1u << 20, "");
        writer.join();
        unlink(fifo.c_str());
        ASSERT_EQ(read.size(), content.size()) << "round " << round;
    }
}
TEST(InputFile, NoMoreThanOneBytePastTheBoundIsRead)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string data(20000, 'a');
    ASSERT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fds[1]);
    {
        InputFile piped("/dev/fd/" + std::to_string(fds[0]), "datagram file");
        EXPECT_NE(error_of([&] { read_bounded(piped, 16384, ""); }).find("holds more than 16384 bytes"),
                  std::string::npos);
    }
    char rest[32768];
    EXPECT_EQ(read(fds[0], rest, sizeof rest), 20000 - 16385);
    close(fds[0]);
}

TEST(InputFile, PeekedBytesAreReadAgain)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string data = "0123456789";
    ASSERT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fds[1]);
    InputFile piped("/dev/fd/" + std::to_string(fds[0]), "capture");
    EXPECT_EQ(piped.peek(4), "0123");
    EXPECT_EQ(piped.peek(2), "01");
    char three[3];
    ASSERT_EQ(piped.read_some(three, sizeof three), 3u);
    EXPECT_EQ(std::string(three, 3), "012");
    EXPECT_EQ(piped.peek(100), "3456789");  // as far as the input goes
    EXPECT_EQ(read_bounded(piped, 100, ""), "3456789");
    EXPECT_EQ(piped.peek(1), "");
    close(fds[0]);
}

TEST(InputFile, DatagramsLongerThanTheServiceBufferAreRefused)
{
    const std::string raw = testing::temp_file("long.bin", std::string(4113, '\x01'));
    EXPECT_EQ(error_of([&] { read_datagram_file(raw); }), raw + " holds 4113 bytes; a datagram is at most 4112 bytes");
    std::string hex;
    for (int i = 0; i < 4113; ++i) {
        hex += "ab";
    }
    const std::string text = testing::temp_file("long.hex", hex);
    EXPECT_EQ(error_of([&] { read_datagram_file(text); }), text + " holds 4113 bytes; a datagram is at most 4112 bytes");
    EXPECT_EQ(read_datagram_file(testing::temp_file("short.hex", "01:02 03-04\n")), (Bytes{1, 2, 3, 4}));
}

TEST(LineReader, GivesEachLineWithoutItsEnd)
{
    const std::string path = testing::temp_file("lines.txt", "one\r\n\ntwo\nlast");
    InputFile file(path, "recording");
    LineReader lines(file, 100);
    std::vector<std::string> got;
    std::string_view line;
    while (lines.next(line)) {
        got.emplace_back(line);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"one", "", "two", "last"}));
    EXPECT_EQ(lines.line_number(), 4u);
}

TEST(LineReader, RefusesALineLongerThanItsBound)
{
    const std::string path = testing::temp_file("long-line.txt", "short\n" + std::string(3000, 'x') + "\n");
    InputFile file(path, "recording");
    LineReader lines(file, 1000);
    std::string_view line;
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(error_of([&] { lines.next(line); }), path + " line 2 is longer than 1000 bytes");
}


}  // namespace
}  // namespace tarnek::tool
