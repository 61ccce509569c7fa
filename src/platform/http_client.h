#pragma once

#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "platform/certificate.h"
#include "platform/resolver.h"

namespace morva::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
    int Status = 0;
    /// "404 Not Found"
    std::string StatusText;
    HttpHeaders Headers;
    /// Empty when the request has an `OnBody`.
    std::string Body;
    /// The certificates that the server sent, its own first. Empty without TLS.
    std::vector<Certificate> Chain;

    bool Successful() const { return Status >= 200 && Status <= 299; }
    /// Empty when there is none.
    std::string_view Header(std::string_view name) const;
    std::optional<std::uint64_t> ContentLength() const;
};

/// Why a server's certificate was not accepted.
struct CertificateRejection {
    enum class Reason { UnknownAuthority, OutsideValidity, WrongHost, Other };

    Reason Why = Reason::Other;
    std::string Text;
    std::vector<Certificate> Chain;
};

/// The callbacks run on the thread that calls Fetch.
struct HttpRequest {
    std::string Method = "GET";
    std::string Url;
    HttpHeaders Headers;
    Egress Via;

    /// For the whole exchange, from the first lookup to the last byte after any redirects.
    std::optional<Duration> Timeout = 60s;
    /// For any stretch of it in which nothing arrives.
    std::optional<Duration> StallTimeout;

    /// Up to ten of them.
    bool FollowRedirects = true;
    /// Only for finding out what an intercepted connection would have answered; never for data that is then used.
    bool SkipCertificateChecks = false;
    /// Reading ends, without a failure, after this much of the body.
    std::size_t MaxBodyBytes = 65536;

    /// Fills the buffer with the next piece of a body that is sent in chunks, and returns its size; 0 at the end.
    std::function<std::size_t(std::span<char> buffer)> Upload;
    /// When the connection stands, after any TLS set-up.
    std::function<void()> OnConnected;
    /// Sees the final answer before its body. A failure ends the request and is returned as it is.
    std::function<Result<>(const HttpResponse&)> OnHeaders;
    /// Takes the body piece by piece and says whether it wants more. A failure is returned as it is.
    std::function<Result<bool>(std::string_view piece)> OnBody;
    std::function<void(CertificateRejection)> OnCertificateRejected;
};

/// One HTTP/1.1 request on a connection of its own, through the environment's proxy if there is one, and trusting the
/// certificates in /etc/ssl/certs. It blocks, so it is not for the dispatcher. An answer of any status is a success.
/// A failure's code tells a bad URL (invalid_argument), either time limit (timed_out) and the stop request
/// (operation_canceled); its text never holds a password.
Result<HttpResponse> Fetch(const HttpRequest& request, const std::stop_token& stop);

}  // namespace morva::platform
