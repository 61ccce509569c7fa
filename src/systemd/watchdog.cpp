#include "systemd/watchdog.h"

#include <cstddef>

#include <sys/socket.h>
#include <sys/un.h>

#include "utils/text.h"

namespace morva::systemd {
namespace {

Result<utils::Descriptor> connectTo(const std::string& path) {
    sockaddr_un address{.sun_family = AF_UNIX};
    if (path.size() >= sizeof address.sun_path) return Fail("connect {}: the path is too long", path);
    path.copy(address.sun_path, path.size());
    if (path.starts_with('@')) address.sun_path[0] = '\0';  // a name outside the file system

    utils::Descriptor socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    if (!socket || ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0)
        return FailErrno("connect", path);

    // A systemd that is too busy to read must not hold up the control loop for long.
    const timeval patience{.tv_usec = 100'000};
    ::setsockopt(socket.Get(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    return socket;
}

Result<> notify(const utils::Descriptor& socket, std::string_view message) {
    if (::send(socket.Get(), message.data(), message.size(), MSG_NOSIGNAL) < 0)
        return FailErrno("write", "notification socket");
    return {};
}

}  // namespace

std::string Watchdog::findSocket() const {
    if (!notifySocket.empty() || !bySystemd) return notifySocket;

    // The program has replaced itself, or its drop-in came after systemd had started it.
    const auto access =
        commands.Run({.Args = {"systemctl", "show", "morva", "--property=NotifyAccess", "--value"}, .Timeout = 5s}, {});
    return access.Status && utils::Trim(access.Out) == "main" ? "/run/systemd/notify" : "";
}

Result<> Watchdog::Start() {
    const std::string path = findSocket();
    if (path.empty()) return {};

    utils::Descriptor connected = TRY(connectTo(path));
    TRY(notify(connected, fmt::format("WATCHDOG_USEC={}", std::chrono::microseconds(Limit).count())));
    socket = std::move(connected);
    // One that is lost is made up for by the next.
    keepAlive = dispatcher.Periodic(1s, [this] { std::ignore = notify(socket, "WATCHDOG=1"); });
    return {};
}

void Watchdog::SwitchOff() {
    keepAlive.Stop();
    if (Active()) std::ignore = notify(socket, "WATCHDOG_USEC=0");
}

}  // namespace morva::systemd
