// Shared checks of the calibration tests: random records for the sweeps, the text of a failed copy.
#ifndef TARNEK_TESTS_CALIBRATION_CHECKS_H
#define TARNEK_TESTS_CALIBRATION_CHECKS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace tarnek::testing {

template <typename T>
void fill_random(T &record, std::mt19937 &rng)
{
    auto *bytes = reinterpret_cast<uint8_t *>(&record);
    for (size_t i = 0; i < sizeof record; ++i) {
        bytes[i] = static_cast<uint8_t>(rng());
    }
}

// A failed copy names its function and the line of the copy twice, then the error code; `between` is
// what separates "failed," from "err".
inline void expect_copy_failure(const std::vector<LogRecord> &records, const std::string &function,
                                const std::string &between)
{
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, platform::LogLevel::kError);
    EXPECT_EQ(records[0].tag, "HDF_LOG_TAG");
    const std::regex pattern(function + "<([0-9]+)>: \\[" + function + ":([0-9]+)\\] memcpy_s failed," + between +
                             "err = 54\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(records[0].text, m, pattern)) << records[0].text;
    EXPECT_EQ(m[1], m[2]);
}

}  // namespace tarnek::testing

#endif
