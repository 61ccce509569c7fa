#pragma once

#include <cstdint>
#include <memory>

#include "modbus/slave/image.h"
#include "platform/io_thread.h"

namespace morva::modbus::slave {

/// Answers Modbus TCP requests on the socket thread until it is destroyed. Opening and closing are jobs of that thread,
/// so however fast one server replaces another, the old one has let go of the port before the new one asks for it.
class TCPServer {
public:
    TCPServer(std::shared_ptr<const Image> image, platform::IoThread& io, std::uint16_t port);
    TCPServer(const TCPServer&) = delete;
    TCPServer& operator=(const TCPServer&) = delete;
    ~TCPServer();

private:
    class Listener;

    platform::IoThread& io;
    const std::shared_ptr<Listener> listener;
};

}  // namespace morva::modbus::slave
