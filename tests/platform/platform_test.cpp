// Bounds-checked fill and copy, and the logger: records reach a sink and stderr one line each.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "platform/copy_log.h"
#include "platform/log.h"
#include "platform/secure_memory.h"
#include "support/log_capture.h"

namespace tp = tarnek::platform;

namespace {

TEST(SecureMemory, CopyRefusesNullOversizeAndOverlapAndLeavesTheDestination)
{
    std::array<uint8_t, 8> dst{};
    dst.fill(0xAA);
    const std::array<uint8_t, 8> src{1, 2, 3, 4, 5, 6, 7, 8};
    // The third case has room for 5 bytes in both arrays, but the stated size of 4 must decide.
    // The last two overlap from either side: bytes 0 to 3 against bytes 2 to 5.
    struct {
        void *dest;
        size_t dest_size;
        const void *src;
        size_t count;
        int expected;
    } cases[] = {
        {nullptr, 8, src.data(), 4, tp::kSecureNullPointer},
        {dst.data(), 8, nullptr, 4, tp::kSecureNullPointer},
        {dst.data(), 4, src.data(), 5, tp::kSecureCountTooLarge},
        {dst.data(), 8, dst.data() + 2, 4, tp::kSecureOverlap},
        {dst.data() + 2, 6, dst.data(), 4, tp::kSecureOverlap},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tp::memcpy_s(c.dest, c.dest_size, c.src, c.count), c.expected);
        // A refused copy must not touch the destination, unlike memcpy_s of C11 Annex K, which
        // zeroes it on a violation.
        for (uint8_t b : dst) {
            EXPECT_EQ(b, 0xAA);
        }
    }
    // A count equal to the destination size is still within the limit.
    EXPECT_EQ(tp::memcpy_s(dst.data(), 8, src.data(), 8), tp::kSecureOk);
    EXPECT_EQ(dst, src);
    // Adjacent ranges do not overlap; a zero count always succeeds.
    std::array<uint8_t, 8> buf{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(tp::memcpy_s(buf.data(), 4, buf.data() + 4, 4), tp::kSecureOk);
    EXPECT_EQ(buf[0], 5);
    // Source and destination are the same address, which would count as overlap for any count
    // above zero.
    EXPECT_EQ(tp::memcpy_s(buf.data(), 4, buf.data(), 0), tp::kSecureOk);
}

TEST(SecureMemory, FillRefusesNullAndOversize)
{
    std::array<uint8_t, 4> dst{9, 9, 9, 9};
    EXPECT_EQ(tp::memset_s(nullptr, 4, 0, 4), tp::kSecureNullPointer);
    // The limit is the stated size of 3, although the array has 4 bytes.
    EXPECT_EQ(tp::memset_s(dst.data(), 3, 0, 4), tp::kSecureCountTooLarge);
    EXPECT_EQ(dst[0], 9);
    // Fills three of the four bytes, so the last must keep its 9.
    EXPECT_EQ(tp::memset_s(dst.data(), 4, 7, 3), tp::kSecureOk);
    EXPECT_EQ(dst, (std::array<uint8_t, 4>{7, 7, 7, 9}));
}

TEST(Logger, SinkReceivesLevelTagAndFormattedText)
{
    // The capture must exist before the record is printed. The tag is a field of its own; it also
    // appears in the text because the format's first argument repeats it.
    tarnek::testing::LogCapture capture;
    tp::log_print(tp::LogLevel::kInfo, "TARNEK_DRVIER", "%s %s<%d>: socket open to id %d", "TARNEK_DRVIER",
                  "tarnek_daemon_init", 42, 38);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, tp::LogLevel::kInfo);
    EXPECT_EQ(records[0].tag, "TARNEK_DRVIER");
    EXPECT_EQ(records[0].text, "TARNEK_DRVIER tarnek_daemon_init<42>: socket open to id 38");
}

TEST(Logger, FailedRecordCopyIsLoggedWithFunctionAndLineAndTheCopyGoesOn)
{
    tarnek::testing::LogCapture capture;
    int value = 5;
    // Copying a value onto itself is an overlap, so memcpy_s refuses it. The function name and 77
    // are plain arguments, and the message shows them twice.
    tp::copy_or_log(&value, &value, sizeof value, "TARNEK_FCTN_00004", 77);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, tp::LogLevel::kError);
    EXPECT_EQ(records[0].tag, "HDF_LOG_TAG");
    EXPECT_EQ(records[0].text, "TARNEK_FCTN_00004<77>: [TARNEK_FCTN_00004:77] memcpy_s failed, err = 54\n");
    EXPECT_EQ(value, 5);
}

TEST(Logger, StderrBackendWritesOneLinePerRecord)
{
    // A writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/tarnek_log_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Keeps the real stderr so that it can be put back once the two records have gone to the file.
    const int saved = dup(STDERR_FILENO);
    ASSERT_GE(dup2(fd, STDERR_FILENO), 0);
    tp::log_print(tp::LogLevel::kInfo, "TARNEK_DRVIER", "thread created: Daemon running\n");
    tp::log_print(tp::LogLevel::kError, "HDF_LOG_TAG", "%s<%d>: failed\n", "f", 3);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string content;
    // Opens the file anew by its path, since fd shares its offset with the redirected stderr and
    // stands at the end after the writes.
    if (FILE *f = std::fopen(path, "r")) {
        char buf[256];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            content.append(buf, n);
        }
        std::fclose(f);
    }
    close(fd);
    unlink(path);
    // Both messages already end in a newline, and the backend must not add a second one.
    EXPECT_EQ(content, "I/TARNEK_DRVIER: thread created: Daemon running\nE/HDF_LOG_TAG: f<3>: failed\n");
}

}  // namespace
