#include "utils/log.h"

#include <memory>
#include <mutex>
#include <utility>

namespace morva::utils {
namespace {

constinit std::mutex sinkMutex;
constinit std::shared_ptr<const LogSink> currentSink;

}  // namespace

LogSink SetLogSink(LogSink sink) {
    auto next = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
    const std::scoped_lock lock(sinkMutex);
    const auto previous = std::exchange(currentSink, std::move(next));
    return previous ? *previous : nullptr;
}

void LogFormatted(fmt::string_view format, fmt::format_args args) {
    std::unique_lock lock(sinkMutex);
    const auto sink = currentSink;
    lock.unlock();
    if (sink) (*sink)(fmt::vformat(format, args));
}

}  // namespace morva::utils
