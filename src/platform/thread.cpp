#include "platform/thread.h"

#include <pthread.h>

#include "utils/fault.h"

namespace morva::platform {

std::jthread StartThread(std::string name, std::function<void(const std::stop_token&)> body) {
    return std::jthread([name = std::move(name), body = std::move(body)](const std::stop_token& stop) {
        ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
        std::ignore = utils::Guard(name, [&] { body(stop); });
    });
}

void StopThread(std::jthread& thread) {
    thread.request_stop();
    if (thread.joinable()) thread.join();
}

}  // namespace morva::platform
