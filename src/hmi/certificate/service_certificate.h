#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "dtos/settings.h"
#include "platform/certificate.h"
#include "state/state.h"

namespace morva::hmi {

/// The one certificate, besides those that the host trusts, through which the remote-service agent may reach the
/// service platform: as a rule that of the bakery's inspecting proxy. The operator can allow only what the self-test
/// has met. Owned by the dispatcher.
class ServiceCertificates {
public:
    /// Counts a wrong PIN toward the lock-out, and says why it is refused.
    using PinCheck = std::function<Result<>(const std::string& pin)>;

    /// Registers "SetServiceCertificate".
    ServiceCertificates(State& state, dispatch::Dispatcher& dispatcher, Clients& clients, PinCheck requirePin);

    /// Publishes the one that is allowed, if its file is in order.
    void LoadServiceCertificate();

    // From any thread.

    /// Makes it one that the operator may allow.
    void OfferServiceCertificate(const platform::Certificate& certificate);
    void ForgetServiceCertificate();

private:
    Result<> setServiceCertificate(const ws::HookContext& caller, const std::string& sum, const std::string& pin);
    Result<dtos::ServiceCertificate> findOffered(const std::string& sum);
    dtos::ServiceCertificate readKept();
    void keepServiceCertificate(const dtos::ServiceCertificate& allowed);

    /// Outside the data directory, so that no backup carries the trust to another panel.
    files::File file;
    std::mutex fileMutex;
    dispatch::Dispatcher& dispatcher;
    objects::Object& object;
    const PinCheck requirePin;
    std::mutex offeredMutex;
    std::map<std::string, dtos::ServiceCertificate> offered;
};

}  // namespace morva::hmi
