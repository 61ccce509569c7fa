#include "hmi/nettest/run.h"

#include "host/host.h"
#include "platform/thread.h"
#include "utils/fault.h"
#include "utils/log.h"

namespace morva::hmi::nettest {

Run::Run(morva::Host& host, Target target, std::function<void(const Step&)> relay)
    : Host(host),
      Machine(host.Machine),
      Kind(target.Kind),
      Iface(std::move(target.Iface)),
      Extended(target.Extended),
      Started(Machine.Clock.Now()),
      Created(Machine.Clock.Wall()),
      Report(Extended, Machine.Clock, Stop(), std::move(relay)) {}

void Run::Abort() {
    abort.request_stop();
    FinishMonitor();
}

void Run::Contain(const std::function<void()>& work) {
    if (const Result<> done = utils::Guard("nettest", work); !done) {
        Logf("[nettest] panic: {}", done.error());
        Abort();
    }
}

void Run::InParallel(const std::vector<std::function<void()>>& tasks) {
    std::vector<std::jthread> threads;
    for (const auto& task : tasks) threads.push_back(platform::StartThread("nettest", [&](auto&) { Contain(task); }));
}

Outcome Run::WithRetry(const std::function<Outcome()>& probe) const {
    Outcome outcome = probe();
    if (!outcome.Failed() || !Sleep(retryPause)) return outcome;
    outcome = probe();
    outcome.Retried = !outcome.Failed();
    return outcome;
}

platform::CommandResult Run::Command(platform::Command command, const std::stop_token& stop) const {
    command.Env.emplace_back("LC_ALL=C");
    return Machine.Commands.Run(command, stop);
}

Result<platform::Socket> Run::Dial(platform::Transport transport, const std::string& host, std::uint16_t port,
                                   platform::Duration limit) const {
    const platform::Time deadline = Machine.Clock.Now() + limit;
    const auto addresses = platform::Lookup(host, Facts.Egress, limit, Stop());
    if (!addresses) return Wrap(addresses.error(), "lookup {}", host);

    std::optional<Error> first;
    for (const platform::IpAddress& address : *addresses) {
        const platform::Duration left = deadline - Machine.Clock.Now();
        auto socket = platform::Socket::Dial(transport, {address, port}, Facts.Egress.Interface, left, Stop());
        if (socket) return socket;
        if (!first) first = socket.error();
    }
    return Fail(*first);
}

Result<platform::HttpResponse> Run::Fetch(platform::HttpRequest request) const {
    request.Via = Facts.Egress;
    return platform::Fetch(request, Stop());
}

std::string Run::ReadSysNet(std::string_view attribute) const {
    return utils::ReadTrimmed(Machine.At("/sys/class/net") / Iface / attribute);
}

}  // namespace morva::hmi::nettest
