// The public web: whether it answers, whether it is really the web that answers, and how fast.

#include "hmi/nettest/probes.h"
#include "platform/hosts.h"
#include "platform/proxy.h"
#include "utils/duration.h"

namespace morva::hmi::nettest {
namespace {

namespace hosts = platform::hosts;
using platform::CertificateRejection;
using platform::HttpResponse;

constexpr auto httpLimit = 5s;
constexpr auto httpsLimit = 6s;

constexpr std::size_t mebibyte = 1 << 20;
constexpr auto transferSetUpLimit = 10s;
constexpr double slowDownloadMbit = 2;
constexpr double slowUploadMbit = 1;

bool isRedirect(const HttpResponse& answer) {
    return answer.Status >= 300 && answer.Status <= 399;
}

Outcome captiveVerdict(const HttpResponse& answer, Values& values) {
    for (const std::string name : {"HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY"})
        ShowUnlessEmpty(values, name, platform::MaskPassword(platform::ProxyVariable(name)));

    if (isRedirect(answer)) {
        values["location"] = answer.Header("Location");
        return Warning("captive_redirect", "captive_portal", {{"location", values["location"]}});
    }
    if (answer.Status != 200) return Warning("captive_unexpected", "captive_portal", {{"status", answer.StatusText}});
    if (!utils::Contains(answer.Body, hosts::ConnectTestText)) return Warning("captive_intercepted", "captive_portal");
    return values.empty() ? Outcome{} : Warning("captive_proxy", "");
}

Outcome tlsErrorOutcome(CertificateRejection::Reason reason, std::optional<platform::Duration> clockOffset) {
    using enum CertificateRejection::Reason;
    if (reason == UnknownAuthority) return Failing("https_untrusted", "tls_inspection");
    if (reason == WrongHost) return Failing("https_wrong_host", "tls_inspection");
    if (reason != OutsideValidity) return Failing("https_failed", "check_internet");

    if (!clockOffset) return Failing("https_expired", "set_clock");
    if (std::chrono::abs(*clockOffset) <= ClockTolerance) return Failing("https_expired", "tls_inspection");
    return Failing("https_clock", "set_clock", {{"offset", utils::FormatRounded(*clockOffset, 1s)}});
}

Outcome probeHTTPSTarget(const Run& run, const std::string& url, Values& values) {
    CertificateRejection::Reason reason{};
    const auto ask = [&](const char* method) {
        reason = CertificateRejection::Reason::Other;
        return run.Fetch(
            {.Method = method,
             .Url = url,
             .Timeout = httpsLimit,
             .OnCertificateRejected = [&](const CertificateRejection& rejection) { reason = rejection.Why; }});
    };
    auto answer = ask("HEAD");
    if (!answer) answer = ask("GET");

    const std::string shown = platform::MaskPassword(url);
    if (!answer) {
        values[shown] = "failed: " + answer.error().Text;
        Outcome verdict = tlsErrorOutcome(reason, run.Facts.ClockOffset);
        verdict.Detail = fmt::format("{}: {}", shown, answer.error());
        return verdict;
    }
    values[shown] = answer->StatusText;
    if (!answer->Chain.empty()) {
        const platform::Certificate& own = answer->Chain.front();
        values[shown] += fmt::format(" — issuer {}, expires {}", own.IssuerCommonName, own.ExpiryDate());
    }
    return {};
}

struct Transfer {
    std::size_t Bytes = 0;
    platform::Duration Elapsed{};

    double Mbit() const { return Elapsed > 0s ? 8e-6 * static_cast<double>(Bytes) / platform::ToSeconds(Elapsed) : 0; }
    std::string Rate() const { return fmt::format("{:.1f} Mbit/s", Mbit()); }
    std::string Text() const {
        return fmt::format("{} ({:.1f} MB in {})", Rate(), static_cast<double>(Bytes) / mebibyte,
                           utils::FormatRounded(Elapsed, 10ms));
    }
};

Result<> requireOk(const HttpResponse& answer) {
    return answer.Status == 200 ? Result<>() : Fail("server returned {}", answer.StatusText);
}

Result<Transfer> measureDownload(const Run& run, std::size_t size, platform::Duration limit) {
    const platform::Clock& clock = run.Machine.Clock;
    std::optional<platform::Time> firstBytes;
    std::size_t received = 0;
    const auto count = [&](std::string_view piece) {
        if (!firstBytes) firstBytes = clock.Now();
        received += piece.size();
        return clock.Since(*firstBytes) <= limit;
    };
    TRY(run.Fetch({.Url = fmt::format("https://{}/__down?bytes={}", hosts::SpeedTest, size),
                   .Timeout = limit + transferSetUpLimit,
                   .MaxBodyBytes = size,
                   .OnHeaders = requireOk,
                   .OnBody = count}));
    if (received == 0) return Fail("no data received");
    return Transfer{received, clock.Since(*firstBytes)};
}

Result<Transfer> measureUpload(const Run& run, std::size_t size, platform::Duration limit) {
    const platform::Clock& clock = run.Machine.Clock;
    platform::Time connected = clock.Now();
    std::size_t sent = 0;
    const auto zeros = [&](std::span<char> buffer) {
        const std::size_t count = clock.Since(connected) > limit ? 0 : std::min(buffer.size(), size - sent);
        std::ranges::fill(buffer.first(count), 0);
        sent += count;
        return count;
    };
    TRY(run.Fetch({.Method = "POST",
                   .Url = fmt::format("https://{}/__up", hosts::SpeedTest),
                   .Headers = {{"Content-Type", "application/octet-stream"}},
                   .Timeout = limit + transferSetUpLimit,
                   .FollowRedirects = false,
                   .Upload = zeros,
                   .OnConnected = [&] { connected = clock.Now(); },
                   .OnHeaders = requireOk}));
    return Transfer{sent, clock.Since(connected)};
}

}  // namespace

void RunHTTPAndCaptive(Run& run) {
    if (!run.Facts.DnsWorks) {
        for (const char* id : {"http", "captive"}) run.Report.Skip(id, "skip_no_dns");
        return;
    }

    const platform::Time began = run.Report.Begin("http");
    Values values{{"url", std::string(hosts::ConnectTestUrl)}};
    Result<HttpResponse> answer;
    const Outcome verdict = run.WithRetry([&] {
        answer = run.Fetch({.Url = values["url"], .Timeout = httpLimit, .FollowRedirects = false});
        if (!answer) return Failing("http_failed", "check_internet", {}, answer.error().Text);
        values["status"] = answer->StatusText;
        ShowUnlessEmpty(values, "location", answer->Header("Location"));
        if (answer->Status == 200) return Outcome{};
        return Warning(isRedirect(*answer) ? "http_redirected" : "http_unexpected", "",
                       {{"status", answer->StatusText}});
    });
    run.Report.Finish("http", began, verdict, values);
    if (!answer) return run.Report.Skip("captive", "skip_http_failed");

    Values signs;
    const Outcome captive = captiveVerdict(*answer, signs);
    run.Report.Finish("captive", run.Machine.Clock.Now(), captive, signs);
}

Outcome CheckHTTPS(Run& run, Values& values) {
    const std::vector<std::string> targets = hosts::InternetProbeTargets();
    std::vector<Outcome> failures;
    for (const std::string& url : targets) {
        if (Outcome verdict = probeHTTPSTarget(run, url, values); verdict.Failed())
            failures.push_back(std::move(verdict));
    }
    if (failures.empty()) return {};

    Outcome last = failures.back();
    if (failures.size() == targets.size()) return last;
    last.Status = Status::Warn;
    if (last.Code != "https_failed") return last;
    return Warning("https_partial", "check_internet",
                   {{"failed", std::to_string(failures.size())}, {"total", std::to_string(targets.size())}},
                   last.Detail);
}

Outcome CheckThroughput(Run& run, Values& values) {
    // Mobile data is paid by the megabyte.
    const bool mobile = run.Kind == Kind::Mobile;
    const platform::Duration limit = mobile ? 8s : 5s;
    values["server"] = hosts::SpeedTest;

    const Result<Transfer> down = measureDownload(run, (mobile ? 2 : 25) * mebibyte, limit);
    if (!down) return Skipped("throughput_unavailable", down.error().Text);
    values["download"] = down->Text();
    const Result<Transfer> up = measureUpload(run, (mobile ? 1 : 8) * mebibyte, limit);
    values["upload"] = up ? up->Text() : "failed: " + up.error().Text;

    const Values rates{{"down", down->Rate()}, {"up", up ? up->Rate() : "?"}};
    const bool slow = down->Mbit() < slowDownloadMbit || (up && up->Mbit() < slowUploadMbit);
    return slow ? Warning("throughput_slow", "slow_connection", rates) : Passed("throughput_result", rates);
}

}  // namespace morva::hmi::nettest
