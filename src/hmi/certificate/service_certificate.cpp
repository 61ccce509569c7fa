/*
 * Keeps the one certificate that is allowed for the service platform, in a file and in an object
 * published to clients. Certificates offered while running are held in memory by their SHA-256,
 * and a client allows one by naming its sum, so it can only pick what was offered since the start.
 * A choice passes the caller checks, the lookup and the PIN before it is saved and published. The
 * offers and the file have a mutex each, and no method here holds both at once.
 */
#include "hmi/certificate/service_certificate.h"

#include "utils/log.h"

namespace morva::hmi {
namespace {

using dtos::ServiceCertificate;

constexpr std::size_t maxOffered = 16;

}  // namespace

ServiceCertificates::ServiceCertificates(State& state, dispatch::Dispatcher& dispatcher, Clients& clients,
                                         PinCheck requirePin)
    : file(state.FileAt(state.WorkDir / "service-certificate.toml")),
      dispatcher(dispatcher),
      object(clients.Objects.ServiceCertificate),
      requirePin(std::move(requirePin)) {
    clients.Methods.HookInvoke("SetServiceCertificate", *this, &ServiceCertificates::setServiceCertificate);
}

void ServiceCertificates::LoadServiceCertificate() {
    object.Set(readKept());
}

void ServiceCertificates::OfferServiceCertificate(const platform::Certificate& certificate) {
    const std::scoped_lock lock(offeredMutex);
    // A new sum that finds 16 held empties the table first, so the 17th stays alone; a sum already
    // held only replaces its own entry.
    if (offered.size() >= maxOffered && !offered.contains(certificate.Sum)) offered.clear();
    offered[certificate.Sum] = {certificate.Sum, certificate.Pem, certificate.Issuer, certificate.Subject};
}

void ServiceCertificates::ForgetServiceCertificate() {
    const std::scoped_lock lock(fileMutex);
    if (const auto queued = file.Save(ServiceCertificate{}); !queued)
        Logf("[hmi] Saving that no certificate is allowed: {}", queued.error());
    dispatcher.Post([&published = object] { published.Set(ServiceCertificate{}); });
}

Result<> ServiceCertificates::setServiceCertificate(const ws::HookContext& caller, const std::string& sum,
                                                    const std::string& pin) {
    const ws::SessionId id = caller.SessionId;
    if (caller.Client.IsGuest) {
        Logf("[hmi] Client #{}: refused a guest allowing a certificate", id);
        return Fail("a guest link can't allow a certificate");
    }
    if (caller.Client.ViaNetwork) {
        Logf("[hmi] Client #{}: refused to change the certificate allowed from the network", id);
        return Fail("a certificate can only be allowed from the unit's screen or the remote service");
    }
    // An empty sum withdraws the permission, and needs neither an offer nor the PIN.
    if (sum.empty()) {
        Logf("[hmi] Client #{}: allows no certificate for the service platform", id);
        keepServiceCertificate({});
        return {};
    }

    // Looked up before the PIN is checked, so an unknown sum fails without using the PIN.
    const ServiceCertificate chosen = TRY(findOffered(sum));
    TRY(requirePin(pin));
    Logf("[hmi] Client #{}: allows the service platform through the certificate of {}, SHA-256 {}", id, chosen.Subject,
         sum);
    keepServiceCertificate(chosen);
    return {};
}

Result<ServiceCertificate> ServiceCertificates::findOffered(const std::string& sum) {
    const std::scoped_lock lock(offeredMutex);
    if (!offered.contains(sum)) return Fail("run the network test again: the certificate isn't one it was shown");
    // Returns a copy made under the lock, which stays valid when a later offer empties the table.
    return offered.at(sum);
}

void ServiceCertificates::keepServiceCertificate(const ServiceCertificate& allowed) {
    const std::scoped_lock lock(fileMutex);
    // A failed save is only logged, and the choice is published all the same.
    if (const auto queued = file.Save(allowed); !queued)
        Logf("[hmi] Saving the certificate allowed: {}", queued.error());
    object.Set(allowed);
}

ServiceCertificate ServiceCertificates::readKept() {
    ServiceCertificate kept;
    const std::scoped_lock lock(fileMutex);
    if (const files::Condition found = file.Load(kept); found != files::Condition::Whole) {
        if (found != files::Condition::Missing) Logf("[hmi] Reading the certificate allowed: {}", *file.Fault());
        return {};
    }
    // An empty PEM is how no certificate is saved, so it isn't logged as a fault.
    if (kept.PEM.empty()) return {};
    // The sum is computed again from the PEM, so a file whose two values disagree allows nothing.
    if (const auto parsed = platform::Certificate::FromPem(kept.PEM); parsed && parsed->Sum == kept.SHA256) return kept;
    Logf("[hmi] The certificate allowed isn't one with the SHA-256 kept: allowing none");
    return {};
}

}  // namespace morva::hmi
