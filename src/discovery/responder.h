#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dispatch/dispatcher.h"
#include "platform/io_thread.h"

namespace morva::discovery {

/// How the cabinet is known in the bakery.
struct SysInfo {
    std::string Name;
    std::string RoomType;
};

/// Answers the datagrams with which tools on the local network look for panels. It works on the socket thread.
class Responder {
public:
    /// `getSysInfo` runs on the dispatcher.
    Responder(platform::IoThread& io, dispatch::Dispatcher& dispatcher, std::function<SysInfo()> getSysInfo);

    Result<> Start();
    void Close();

private:
    class Listener;
    std::shared_ptr<Listener> listener;
};

}  // namespace morva::discovery
