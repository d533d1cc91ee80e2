// The device-log backend hands each formatted record to the system log with the library's type,
// domain, level and tag, the text passed as one public string.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "platform/log.h"

namespace {

struct SystemLogCall {
    int type;
    int level;
    unsigned int domain;
    std::string tag;
    std::string format;
    std::string text;
};

std::vector<SystemLogCall> &calls()
{
    static std::vector<SystemLogCall> recorded;
    return recorded;
}

}  // namespace

// Stand-in for the system log entry of the device.
extern "C" int HiLogPrint(int type, int level, unsigned int domain, const char *tag, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const char *text = va_arg(args, const char *);
    va_end(args);
    calls().push_back({type, level, domain, tag, fmt, text});
    return 0;
}

namespace {

namespace tp = tarnek::platform;

TEST(DeviceLogBackend, PassesTypeDomainLevelTagAndTheFormattedText)
{
    calls().clear();
    tp::log_print(tp::LogLevel::kInfo, "TARNEK_DRVIER", "%s %s<%d>: socket open to id %d", "TARNEK_DRVIER",
                  "tarnek_daemon_init", 12, 38);
    tp::log_print(tp::LogLevel::kError, "HDF_LOG_TAG", "%s<%d>: [%s:%d] memcpy_s failed, err = %d\n", "f", 1, "f", 1,
                  54);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[0].type, 3);
    EXPECT_EQ(calls()[0].domain, 0xD002BA0u);
    EXPECT_EQ(calls()[0].level, 4);
    EXPECT_EQ(calls()[0].tag, "TARNEK_DRVIER");
    EXPECT_EQ(calls()[0].format, "%{public}s");
    EXPECT_EQ(calls()[0].text, "TARNEK_DRVIER tarnek_daemon_init<12>: socket open to id 38");
    EXPECT_EQ(calls()[1].level, 6);
    EXPECT_EQ(calls()[1].tag, "HDF_LOG_TAG");
    EXPECT_EQ(calls()[1].text, "f<1>: [f:1] memcpy_s failed, err = 54\n");
}

}  // namespace
