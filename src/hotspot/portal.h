#pragma once

#include <memory>
#include <string>

#include "platform/io_thread.h"
#include "platform/ip.h"

namespace morva::hotspot {

inline constexpr platform::IpAddress PanelAddress{10, 42, 0, 1};

/// The web interface, as a phone on the hotspot reaches it.
std::string PortalURL();

/// While it lives, a phone that joins the hotspot is led to the web interface: every name resolves to the panel, whose
/// port 80 redirects there. It works on the socket thread, where a failure to start is logged.
class Portal {
public:
    explicit Portal(platform::IoThread& io);
    Portal(const Portal&) = delete;
    Portal& operator=(const Portal&) = delete;
    ~Portal();

private:
    class Responders;

    platform::IoThread& io;
    const std::shared_ptr<Responders> responders;
};

}  // namespace morva::hotspot
