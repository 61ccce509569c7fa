#include "network/reachability.h"

#include <algorithm>

#include "platform/hosts.h"
#include "platform/http_client.h"
#include "platform/url.h"
#include "utils/lifetime.h"
#include "utils/log.h"

namespace morva::network {
namespace {

constexpr auto verdictLifeTime = 5s;
constexpr auto requestLimit = 3s;

/// Even a refusal shows that a server out there has answered.
bool probeHTTPReachability(const std::string& url, const std::stop_token& stop) {
    const std::string shown = platform::MaskPassword(url);
    for (const char* method : {"HEAD", "GET"}) {
        Logf("[network] probeHTTP: {} {}", method, shown);
        const auto answer = platform::Fetch({.Method = method, .Url = url, .Timeout = requestLimit}, stop);
        if (answer) {
            Logf("[network] probeHTTP {} {} -> {}", method, shown, answer->Status);
            if (answer->Status < 500) return true;
        } else if (answer.error().Is(std::errc::invalid_argument)) {
            Logf("[network] probeHTTP NewRequest error: {}", answer.error());
            return false;
        } else {
            Logf("[network] probeHTTP {} {} error: {}", method, shown, answer.error());
        }
    }
    Logf("[network] probeHTTP {} unreachable", shown);
    return false;
}

}  // namespace

std::optional<bool> Reachability::Verdict() {
    const std::scoped_lock lock(mutex);
    if (!refreshing && (!verdict || clock.Since(verdictTime) >= verdictLifeTime)) {
        refreshing = true;
        pool.Post([this] { refreshConnectivity(); });
    }
    return verdict;
}

void Reachability::refreshConnectivity() {
    bool reachable = false;
    const utils::OnExit record([&] {
        const std::scoped_lock lock(mutex);
        refreshing = false;
        verdict = reachable;
        verdictTime = clock.Now();
    });
    reachable = std::ranges::any_of(platform::hosts::InternetProbeTargets(), [&](const std::string& url) {
        return probeHTTPReachability(url, pool.StopToken());
    });
}

}  // namespace morva::network
