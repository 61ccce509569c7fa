#include "hmi/nettest/self_test.h"

#include "hmi/nettest/sequence.h"
#include "platform/thread.h"
#include "utils/log.h"
#include "utils/version.h"

namespace morva::hmi::nettest {
namespace {

constexpr std::size_t maxIfaceBytes = 15;

Result<Kind> kindOf(const std::string& name) {
    if (name == network::WiredInterface) return Kind::Ethernet;
    if (name == network::WifiInterface) return Kind::Wifi;
    if (name == "lte") return Kind::Mobile;
    return Fail("unsupported interface {}", utils::Quote(name));
}

std::string keyOf(const std::string& name) {
    return "NetworkTest." + name;
}

}  // namespace

SelfTest::SelfTest(Host& host, ServiceCertificates& certificates, persist::Store& persist,
                   dispatch::Dispatcher& dispatcher, ws::Methods& methods)
    : host(host), certificates(certificates), persist(persist), dispatcher(dispatcher) {
    methods.HookInvoke("StreamNetworkTest", *this, &SelfTest::startNetworkTest);
    methods.HookInvoke("FinishNetworkTestMonitor", *this, &SelfTest::finishMonitor);
    methods.HookInvoke("GetLastNetworkTest", *this, &SelfTest::lastResult);
}

void SelfTest::Stop() {
    std::unique_lock lock(mutex);
    stopped = true;
    const std::list<Worker> ending = std::exchange(workers, {});
    lock.unlock();
    for (const Worker& worker : ending) worker.Run->Abort();
}

Result<Target> SelfTest::resolveIface(const std::string& name, bool extended) const {
    const Kind kind = TRY(kindOf(name));
    if (kind != Kind::Mobile) return Target{kind, name, extended};

    const std::string iface = host.Modem.Interface();
    if (iface.empty()) return Fail("no mobile network interface — the modem is not connected");
    // It goes into paths and command lines.
    if (iface.size() > maxIfaceBytes || !std::ranges::all_of(iface, [](unsigned char c) { return std::isalnum(c); }))
        return Fail("unsafe interface name {}", utils::Quote(iface));
    return Target{kind, iface, extended};
}

Result<ws::Stream> SelfTest::startNetworkTest(const ws::HookContext& caller, const std::string& name, bool extended) {
    const Target target = TRY(resolveIface(name, extended));
    const std::scoped_lock lock(mutex);
    if (stopped) return Fail("the service is shutting down");
    for (const Worker& worker : workers) {
        if (worker.Client == caller.SessionId) worker.Run->Abort();
    }

    const ws::Stream stream(fmt::format("nettest:{}:{}", caller.SessionId, ++serial));
    const auto run = std::make_shared<Run>(host, target, [this, stream](const Step& step) {
        dispatcher.Post([stream, item = std::vector{step}] { stream.Send(item); });
    });
    stream.Send(run->Report.Steps());
    stream.OnCancel([watched = std::weak_ptr(run)] {
        if (const auto running = watched.lock()) running->Abort();
    });

    workers.push_back({caller.SessionId, run, platform::StartThread("nettest", [=, this](const std::stop_token&) {
                           run->Contain([&] { work(*run, name); });
                           // Behind the run's last item in the dispatcher's queue.
                           dispatcher.Post([=, this] {
                               stream.Cancel();
                               retire(run.get());
                           });
                       })});
    return stream;
}

void SelfTest::work(Run& run, const std::string& name) const {
    Execute(run, certificates);
    if (run.Aborted()) return;

    const SavedResult result{.Iface = name,
                             .Extended = run.Extended,
                             .StartedAt = platform::ToUnixMillis(run.Created),
                             .FinishedAt = platform::ToUnixMillis(host.Machine.Clock.Wall()),
                             .Version = std::string(utils::Version()),
                             .Steps = run.Report.Steps()};
    if (const auto saved = persist.Set(keyOf(name), result); !saved)
        Logf("[nettest] saving the result failed: {}", saved.error());
}

/// Its thread has nothing left to do, so joining it does not hold the dispatcher up.
void SelfTest::retire(const Run* run) {
    const std::scoped_lock lock(mutex);
    workers.remove_if([&](const Worker& worker) { return worker.Run.get() == run; });
}

void SelfTest::finishMonitor(const ws::HookContext& caller) {
    const std::scoped_lock lock(mutex);
    for (const Worker& worker : workers) {
        if (worker.Client == caller.SessionId) worker.Run->FinishMonitor();
    }
}

Result<std::optional<SavedResult>> SelfTest::lastResult(const std::string& name) const {
    TRY(kindOf(name));
    std::optional<SavedResult> saved = persist.Get<SavedResult>(keyOf(name));
    // Another version of the program may have had other steps.
    const auto unknown = [](const Step& step) { return std::ranges::count(StepTable, step.ID, &StepRow::ID) == 0; };
    if (saved) std::erase_if(saved->Steps, unknown);
    return saved;
}

}  // namespace morva::hmi::nettest
