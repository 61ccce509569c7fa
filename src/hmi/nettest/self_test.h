#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "hmi/certificate/service_certificate.h"
#include "hmi/nettest/records.h"
#include "host/host.h"

namespace morva::hmi::nettest {

class Run;
struct Target;

/// The network self-test: "StreamNetworkTest", "FinishNetworkTestMonitor" and "GetLastNetworkTest". A connection has
/// one run at a time, on a thread of its own. Owned by the dispatcher.
class SelfTest {
public:
    SelfTest(Host& host, ServiceCertificates& certificates, persist::Store& persist, dispatch::Dispatcher& dispatcher,
             ws::Methods& methods);
    ~SelfTest() { Stop(); }

    /// Aborts every run, waits for it and its commands to end, and lets no other begin. Not from the dispatcher.
    void Stop();

private:
    struct Worker {
        ws::SessionId Client = 0;
        std::shared_ptr<nettest::Run> Run;
        std::jthread Thread;
    };

    Result<ws::Stream> startNetworkTest(const ws::HookContext& caller, const std::string& name, bool extended);
    void finishMonitor(const ws::HookContext& caller);
    Result<std::optional<SavedResult>> lastResult(const std::string& name) const;

    Result<Target> resolveIface(const std::string& name, bool extended) const;
    void work(Run& run, const std::string& name) const;
    void retire(const Run* run);

    Host& host;
    ServiceCertificates& certificates;
    persist::Store& persist;
    dispatch::Dispatcher& dispatcher;
    std::int64_t serial = 0;
    std::mutex mutex;  // because of Stop
    bool stopped = false;
    std::list<Worker> workers;
};

}  // namespace morva::hmi::nettest
