#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace morva::platform {

/// Starts a thread that `top` shows by its name (15 characters at most). What `body` throws is logged under that name
/// and ends the thread, not the process.
std::jthread StartThread(std::string name, std::function<void(const std::stop_token&)> body);

/// Asks the thread to stop and waits for it. Does nothing when it is not running.
void StopThread(std::jthread& thread);

}  // namespace morva::platform
