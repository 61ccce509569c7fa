#pragma once

// What nearly every test needs.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "utils/fault.h"
#include "utils/log.h"
#include "utils/result.h"

namespace morva::testing {

using namespace ::testing;

/// The failure's text, or "ok": EXPECT_EQ(Verdict(store.Save(program)), "ok") shows what went wrong.
template <class T>
std::string Verdict(const Result<T>& result) {
    return result ? "ok" : result.error().Text;
}

/// Collects the log while it lives, and prints it if the test has failed.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    /// The number of lines that contain the text.
    int Count(std::string_view text) const;
    bool Has(std::string_view text) const { return Count(text) > 0; }

private:
    struct Lines {
        std::mutex Mutex;
        std::vector<std::string> All;
    };

    std::shared_ptr<Lines> lines = std::make_shared<Lines>();
    utils::LogSink previous;
};

}  // namespace morva::testing

#define EXPECT_OK(...) EXPECT_EQ(::morva::testing::Verdict(__VA_ARGS__), "ok")
#define ASSERT_OK(...) ASSERT_EQ(::morva::testing::Verdict(__VA_ARGS__), "ok")
