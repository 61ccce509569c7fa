#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "serial/port.h"

namespace morva::testing {

/// A serial line that, once it has been written to, hands over the given bytes and then reports that it has gone.
class FakeLine final : public serial::Port {
public:
    explicit FakeLine(std::string_view bytes) : unread(bytes) {}

    Result<std::size_t> Read(std::span<char> buffer) override {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return written || closed; });
        if (unread.empty() || closed) return Fail("Port has been closed");
        const std::size_t count = std::min(buffer.size(), unread.size());
        std::copy_n(unread.begin(), count, buffer.begin());
        unread.erase(0, count);
        return count;
    }
    Result<> SetReadTimeout(std::optional<platform::Duration> /*timeout*/) override { return {}; }
    Result<> SetWriteTimeout(std::optional<platform::Duration> /*timeout*/) override { return {}; }
    Result<> Write(std::string_view /*bytes*/) override {
        const std::scoped_lock lock(mutex);
        written = true;
        changed.notify_all();
        return {};
    }
    Result<> Drain() override { return {}; }
    Result<> ResetInputBuffer() override { return {}; }
    Result<> ResetOutputBuffer() override { return {}; }
    void Close() override {
        const std::scoped_lock lock(mutex);
        closed = true;
        changed.notify_all();
    }

    /// Until the first write, the line holds its bytes back.
    void Open() { std::ignore = Write({}); }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::string unread;
    bool written = false;
    bool closed = false;
};

}  // namespace morva::testing
