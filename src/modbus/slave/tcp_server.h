#pragma once

#include <cstdint>
#include <memory>

#include "modbus/slave/image.h"
#include "platform/clock.h"
#include "platform/io_thread.h"

namespace morva::modbus::slave {

/// Answers Modbus TCP requests on the socket thread until it is destroyed. Opening and closing are jobs of that thread,
/// so however fast one server replaces another, the old one has let go of the port before the new one asks for it.
/// Its connections take their places among the socket thread's clients, within a share of their own, so that no crowd
/// of peers can take the descriptors that the control needs, nor one neighbour lock out the building's master.
class TCPServer {
public:
    /// A building-management system keeps one or two.
    static constexpr std::size_t MaxConnections = 32;
    /// Far beyond any polling interval: a peer this quiet has gone without saying so.
    static constexpr platform::Duration IdleLimit = 10min;

    TCPServer(std::shared_ptr<const Image> image, platform::IoThread& io, const platform::Clock& clock,
              std::uint16_t port);
    TCPServer(const TCPServer&) = delete;
    TCPServer& operator=(const TCPServer&) = delete;
    ~TCPServer();

private:
    class Listener;

    platform::IoThread& io;
    const std::shared_ptr<Listener> listener;
};

}  // namespace morva::modbus::slave
