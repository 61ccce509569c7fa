// The maker's own services: the update server, and the endpoint of the remote-service agent.

#include "hmi/certificate/service_certificate.h"
#include "hmi/nettest/page_text.h"
#include "hmi/nettest/probes.h"
#include "platform/hosts.h"
#include "platform/url.h"

namespace morva::hmi::nettest {
namespace {

namespace hosts = platform::hosts;
using platform::Certificate;
using platform::CertificateRejection;
using platform::Url;

constexpr auto requestLimit = 10s;
constexpr const char* agentUnit = "orlix-agent";
constexpr std::array<std::uint16_t, 5> fallbackPorts{8443, 2053, 2083, 2087, 2096};

struct ServiceAnswer {
    Result<platform::HttpResponse> Response;
    /// The response could be had only with the certificate checks off, for this reason.
    std::optional<CertificateRejection> Untrusted;
};

ServiceAnswer probeService(const Run& run, platform::HttpRequest request) {
    ServiceAnswer answer;
    request.Timeout = requestLimit;
    request.OnCertificateRejected = [&](CertificateRejection rejection) { answer.Untrusted = std::move(rejection); };
    answer.Response = run.Fetch(request);
    if (answer.Untrusted) {
        // To tell a proxy that only inspects from one that blocks. The request carries no secret.
        request.SkipCertificateChecks = true;
        answer.Response = run.Fetch(request);
    }
    return answer;
}

std::string issuerName(const Certificate& certificate) {
    std::vector<std::string> names = certificate.IssuerOrganisations;
    names.push_back(certificate.IssuerCommonName);
    std::erase(names, "");
    return names.empty() ? certificate.Issuer : utils::Join(names, ", ");
}

/// Who has answered.
void note(const ServiceAnswer& answer, Values& values) {
    if (const auto& response = answer.Response) {
        values["status"] = response->StatusText;
        ShowUnlessEmpty(values, "answered by", response->Header("Server"));
        for (const char* header : {"via", "cf-ray", "cf-mitigated"})
            ShowUnlessEmpty(values, header, response->Header(header));
        if (!response->Chain.empty()) values["certificate"] = "issued by " + issuerName(response->Chain.front());
    }
    if (const auto& untrusted = answer.Untrusted; untrusted && !untrusted->Chain.empty()) {
        values["certificate"] =
            fmt::format("issued by {}, not trusted: {}", issuerName(untrusted->Chain.front()), untrusted->Text);
    }
}

/// One address on which the agent may get through, and what has come of trying it.
struct Way {
    Url Address;
    ServiceAnswer Answer;

    /// The endpoint upgrades the connection, or complains that we have not said which device we are.
    bool Reached() const {
        const auto& response = Answer.Response;
        return response && (response->Status == 101 ||
                            (response->Status == 400 && utils::Contains(response->Body, "X-Device-Serial")));
    }

    std::string Trouble() const {
        return Answer.Response ? PageText(Answer.Response->Body) : Answer.Response.error().Text;
    }

    std::string Summary() const {
        if (Reached()) return Answer.Untrusted ? "ok, but by a certificate that is not trusted" : "ok";
        const std::string verdict = Answer.Response ? Answer.Response->StatusText : "failed";
        const std::string trouble = Trouble();
        return trouble.empty() ? verdict : fmt::format("{}: {}", verdict, trouble);
    }
};

/// What the agent's own settings name as its endpoints; of several lines, the last counts.
std::string endpointSetting(const platform::Machine& machine) {
    constexpr std::string_view key = "ORLIX_ENDPOINT=";
    std::string_view setting;
    const std::string file = utils::ReadFile(machine.At("/etc/default") / agentUnit).value_or("");
    for (const std::string_view line : utils::Split(file, "\n")) {
        if (const std::string_view trimmed = utils::Trim(line); trimmed.starts_with(key))
            setting = trimmed.substr(key.size());
    }
    return std::string(setting);
}

std::vector<Way> agentEndpoints(const platform::Machine& machine) {
    const std::string setting = endpointSetting(machine);
    std::vector<Way> ways;
    for (const std::string_view entry : utils::Split(utils::Trim(setting, "\"'"), ",")) {
        const auto url = Url::Parse(std::string(utils::Trim(entry)));
        if (url && (url->Scheme == "wss" || url->Scheme == "ws")) ways.push_back({*url});
    }
    if (!ways.empty()) return ways;
    for (const std::string_view host : {hosts::DeviceEndpoint(), hosts::SecondDeviceEndpoint()})
        ways.push_back({{.Scheme = "wss", .Host = std::string(host), .PathAndQuery = "/link"}});
    return ways;
}

/// The same hosts on the ports that the agent tries when the usual one is blocked.
std::vector<Way> otherWays(const std::vector<Way>& usual) {
    std::vector<Way> ways;
    for (const std::uint16_t port : fallbackPorts) {
        for (const Way& way : usual) {
            if (way.Address.Scheme == "wss" && !way.Address.Port)
                ways.emplace_back(Way{way.Address}).Address.Port = port;
        }
    }
    return ways;
}

std::vector<Way> probeEndpoints(Run& run, std::vector<Way> ways, Values& values) {
    const platform::HttpHeaders upgrade{{"User-Agent", "orlix-agent (morva network test)"},
                                        {"Connection", "Upgrade"},
                                        {"Upgrade", "websocket"},
                                        {"Sec-Websocket-Version", "13"},
                                        {"Sec-Websocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
    std::vector<std::function<void()>> tasks;
    for (Way& way : ways) {
        tasks.emplace_back([&] {
            Url url = way.Address;
            url.Scheme = url.Scheme == "wss" ? "https" : "http";
            way.Answer = probeService(run, {.Url = url.Text(), .Headers = upgrade});
        });
    }
    run.InParallel(tasks);
    for (const Way& way : ways) values[way.Address.Authority()] = way.Summary();
    return ways;
}

void offerCertificate(const CertificateRejection& untrusted, ServiceCertificates& certificates, Values& values) {
    if (untrusted.Why != CertificateRejection::Reason::UnknownAuthority || untrusted.Chain.empty()) return;
    // The proxy makes a new certificate for every site; the one nearest the root is the one that lasts.
    const Certificate& root = untrusted.Chain.back();
    certificates.OfferServiceCertificate(root);
    values["certificate sha-256"] = root.Sum;
    values["certificate subject"] = root.Subject;
    values["certificate issuer"] = root.Issuer;
    values["certificate valid until"] = root.ExpiryDate();
}

bool refusesHead(const platform::HttpResponse& response) {
    return response.Status == 405 || response.Status == 501;
}

}  // namespace

Outcome CheckEndpoint(Run& run, Values& values, ServiceCertificates& certificates) {
    std::vector<Way> ways = probeEndpoints(run, agentEndpoints(run.Machine), values);
    if (std::ranges::none_of(ways, &Way::Reached))
        std::ranges::move(probeEndpoints(run, otherWays(ways), values), std::back_inserter(ways));

    const Way& first = ways.front();
    const std::string server = first.Address.Authority();
    note(first.Answer, values);
    if (first.Reached()) values.erase("status");

    const bool installed = utils::Exists(run.Machine.At(fmt::format("/etc/systemd/system/{}.service", agentUnit)));
    const bool running = installed && run.Machine.IsServiceActive(agentUnit, run.Stop());
    values["agent"] = running ? "running" : installed ? "installed but not running" : "not installed";

    const auto hit = std::ranges::find_if(ways, &Way::Reached);
    if (hit == ways.end()) {
        if (!first.Answer.Response)
            return Failing("endpoint_unreachable", "allow_update", {{"server", server}}, first.Trouble());
        return Failing("endpoint_status", "allow_update", {{"server", server}, {"status", values["status"]}},
                       first.Trouble());
    }
    if (installed && !running && run.Facts.Primary) return Failing("agent_not_running", "agent_service");
    if (!first.Reached()) {
        return Warning("endpoint_fallback", "allow_update", {{"server", server}, {"way", hit->Address.Authority()}},
                       first.Trouble());
    }
    if (first.Answer.Untrusted) {
        offerCertificate(*first.Answer.Untrusted, certificates, values);
        return Warning("https_untrusted", "tls_inspection");
    }
    return installed ? Outcome{} : Passed("agent_not_installed");
}

Outcome CheckUpdateServer(Run& run, Values& values) {
    // The manifest's own address may hold a token, so only the server is ever shown.
    const auto parsed = Url::Parse(hosts::UpdateManifestUrl());
    const std::string url = parsed ? parsed->Text() : hosts::UpdateManifestUrl();
    const std::string server = values["server"] =
        parsed ? fmt::format("{}://{}", parsed->Scheme, parsed->Authority()) : platform::MaskPassword(url);
    const auto withoutPath = [&](const std::string& text) {
        return utils::ReplaceAll(text, platform::MaskPassword(url), server);
    };

    const auto ask = [&](const char* method) {
        return probeService(
            run, {.Method = method, .Url = url, .Headers = {{"User-Agent", std::string(hosts::UpdaterUserAgent)}}});
    };
    const auto served = [](const auto& response) { return response.Successful() || refusesHead(response); };
    ServiceAnswer answer = ask("HEAD");
    if (answer.Response && !served(*answer.Response)) answer = ask("GET");
    note(answer, values);

    const auto& response = answer.Response;
    if (!response)
        return Failing("update_unreachable", "allow_update", {{"server", server}}, withoutPath(response.error().Text));
    if (!served(*response)) {
        return Failing("update_status", "allow_update", {{"server", server}, {"status", response->StatusText}},
                       withoutPath(PageText(response->Body)));
    }
    if (answer.Untrusted) return Failing("https_untrusted", "tls_inspection");

    if (refusesHead(*response)) values["note"] = "server reachable (HEAD not supported)";
    if (const auto bytes = response->ContentLength().value_or(0); bytes > 0)
        values["size"] = fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024);
    return {};
}

}  // namespace morva::hmi::nettest
