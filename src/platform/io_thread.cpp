#include "platform/io_thread.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <sys/resource.h>

#include "platform/thread.h"
#include "utils/fault.h"

namespace morva::platform {

namespace {

std::uint64_t descriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return limit.rlim_cur;
}

}  // namespace

IoThread::IoThread(const Clock& clock)
    : clients(clock, ClientPlaces(descriptorLimit())), context(std::make_unique<boost::asio::io_context>(1)) {
    thread = StartThread("io", [this](const std::stop_token& stop) {
        const auto keepRunning = boost::asio::make_work_guard(*context);
        const std::stop_callback onStop(stop, [this] { context->stop(); });
        while (!stop.stop_requested()) std::ignore = utils::Guard("io", [this] { context->run(); });
    });
}

IoThread::~IoThread() = default;

void IoThread::Post(std::function<void()> job) {
    boost::asio::post(*context, std::move(job));
}

void IoThread::Stop() {
    StopThread(thread);
}

}  // namespace morva::platform
