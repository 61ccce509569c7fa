#include "platform/http_client.h"

#include <algorithm>
#include <memory>

#include <curl/curl.h>
#include <openssl/ssl.h>

#include "platform/proxy.h"
#include "platform/socket.h"
#include "utils/fault.h"
#include "utils/lifetime.h"
#include "utils/text.h"
#include "utils/version.h"

namespace morva::platform {
namespace {

constexpr int maxRedirects = 10;
constexpr std::size_t maxHeaderCount = 500;
constexpr int switchingProtocols = 101;

/// The time limits of one request, across its redirects.
class Limits {
public:
    explicit Limits(const HttpRequest& request) : request(request) {}

    void NoteProgress() { lastProgress = std::chrono::steady_clock::now(); }

    Duration Left() const {
        const Time now = std::chrono::steady_clock::now();
        return std::min(request.Timeout ? *request.Timeout - (now - began) : 24h,
                        request.StallTimeout ? *request.StallTimeout - (now - lastProgress) : 24h);
    }

private:
    const HttpRequest& request;
    const Time began = std::chrono::steady_clock::now();
    Time lastProgress = began;
};

class TextList {
public:
    void Add(const std::string& text) { list.reset(::curl_slist_append(list.release(), text.c_str())); }
    curl_slist* Get() const { return list.get(); }

private:
    std::unique_ptr<curl_slist, decltype(&::curl_slist_free_all)> list{nullptr, ::curl_slist_free_all};
};

CertificateRejection::Reason reasonOf(int verdict) {
    using enum CertificateRejection::Reason;
    switch (verdict) {
        case X509_V_OK:  // the chain holds, so it was libcurl's check of the name that failed
            return WrongHost;
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return OutsideValidity;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return UnknownAuthority;
        default:
            return Other;
    }
}

bool isRedirect(const HttpResponse& response) {
    constexpr std::array redirects{301, 302, 303, 307, 308};
    return std::ranges::count(redirects, response.Status) > 0 && !response.Header("Location").empty();
}

/// One request and its answer. Names and redirects are left to us and not to libcurl, whose own resolver can neither
/// be given a server nor be interrupted.
class Exchange {
public:
    Exchange(const HttpRequest& request, Limits& limits, const std::stop_token& stop)
        : request(request), limits(limits), stop(stop) {}

    Result<HttpResponse> Run(const Url& url) {
        const Result<> done = transfer(url);
        if (endedByUs) {
            TRY(*endedByUs);
        } else if (!done) {
            return Wrap(done.error(), "{} {}", request.Method, utils::Quote(MaskPassword(url.Text())));
        }
        return std::move(response);
    }

private:
    template <class Value>
    void set(CURLoption option, Value value) {
        ::curl_easy_setopt(curl.get(), option, value);
    }

    Result<> chooseWay(const Url& url) {
        if (url.Scheme != "http" && url.Scheme != "https")
            return Fail("unsupported protocol scheme {}", utils::Quote(url.Scheme));
        const std::optional<Url> proxy = TRY(ProxyFor(url));
        Url next = proxy.value_or(url);
        next.Port = next.Port.value_or(next.Scheme == "https" ? 443 : next.Scheme == "http" ? 80 : 1080);
        // The credentials go apart from the address, which libcurl quotes in its errors.
        set(CURLOPT_PROXY, proxy ? fmt::format("{}://{}", next.Scheme, next.Authority()).c_str() : "");
        if (proxy && !proxy->Credentials.empty()) set(CURLOPT_PROXYUSERPWD, proxy->Credentials.c_str());
        set(CURLOPT_NOPROXY, "");
        if (IpAddress::Parse(next.HostName())) return {};

        const auto addresses = Lookup(next.Host, request.Via, limits.Left(), stop);
        if (!addresses) return Wrap(addresses.error(), "lookup {}", next.Host);
        resolved.Add(fmt::format("{}:{}", next.Authority(), utils::Join(*addresses, ",")));
        set(CURLOPT_RESOLVE, resolved.Get());
        return {};
    }

    void describe(const Url& url) {
        set(CURLOPT_URL, url.Text().c_str());
        set(CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_ERRORBUFFER, errorText.data());
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        set(CURLOPT_USERAGENT, fmt::format("morva/{}", utils::Version()).c_str());
        if (request.Method == "HEAD") set(CURLOPT_NOBODY, 1L);
        if (request.Upload) set(CURLOPT_POST, 1L);
        set(CURLOPT_CUSTOMREQUEST, request.Method.c_str());

        for (const auto& [name, value] : request.Headers) headers.Add(fmt::format("{}: {}", name, value));
        headers.Add("Expect:");
        set(CURLOPT_HTTPHEADER, headers.Get());

        // The folder is searched for the one authority that is needed; the bundle would be parsed whole every time.
        set(CURLOPT_CAINFO, nullptr);
        set(CURLOPT_CAPATH, "/etc/ssl/certs");
        set(CURLOPT_SSL_VERIFYPEER, request.SkipCertificateChecks ? 0L : 1L);
        set(CURLOPT_SSL_VERIFYHOST, request.SkipCertificateChecks ? 0L : 2L);
    }

    static Exchange& self(void* pointer) { return *static_cast<Exchange*>(pointer); }

    void hookUp() {
        using Data = std::size_t (*)(char*, std::size_t, std::size_t, void*);
        const Data onHeader = [](char* data, std::size_t, std::size_t size, void* exchange) {
            return self(exchange).goOn([&] { return self(exchange).takeHeader({data, size}); }) ? size : 0;
        };
        const Data onBody = [](char* data, std::size_t, std::size_t size, void* exchange) {
            return self(exchange).goOn([&] { return self(exchange).takeBody({data, size}); }) ? size : 0;
        };
        const Data onUpload = [](char* data, std::size_t, std::size_t size, void* exchange) {
            return self(exchange).request.Upload({data, size});
        };
        const curl_opensocket_callback onSocket = [](void* exchange, curlsocktype, curl_sockaddr* to) {
            utils::Descriptor socket(::socket(to->family, to->socktype | SOCK_CLOEXEC, to->protocol));
            const IpAddress peer = IpAddress::FromSocketAddress(&to->addr).value_or(IpAddress());
            return BindToInterface(socket.Get(), self(exchange).request.Via.Interface, peer) ? socket.Release() : -1;
        };
        const curl_ssl_ctx_callback onTls = [](CURL*, void* context, void* exchange) {
            const auto verify = [](X509_STORE_CTX* check, void* owner) { return self(owner).verifyChain(check); };
            ::SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(context), verify, exchange);
            return CURLE_OK;
        };
        const curl_prereq_callback onConnected = [](void* exchange, char*, char*, int, int) {
            if (self(exchange).request.OnConnected) self(exchange).request.OnConnected();
            return CURL_PREREQFUNC_OK;
        };
        const auto hook = [this](CURLoption function, CURLoption data, auto callback) {
            set(function, callback);
            set(data, this);
        };
        hook(CURLOPT_HEADERFUNCTION, CURLOPT_HEADERDATA, onHeader);
        hook(CURLOPT_WRITEFUNCTION, CURLOPT_WRITEDATA, onBody);
        hook(CURLOPT_READFUNCTION, CURLOPT_READDATA, onUpload);
        hook(CURLOPT_OPENSOCKETFUNCTION, CURLOPT_OPENSOCKETDATA, onSocket);
        hook(CURLOPT_SSL_CTX_FUNCTION, CURLOPT_SSL_CTX_DATA, onTls);
        hook(CURLOPT_PREREQFUNCTION, CURLOPT_PREREQDATA, onConnected);
    }

    Result<> transfer(const Url& url) {
        TRY(chooseWay(url));
        describe(url);
        hookUp();
        const std::unique_ptr<CURLM, decltype(&::curl_multi_cleanup)> loop(::curl_multi_init(), ::curl_multi_cleanup);
        ::curl_multi_add_handle(loop.get(), curl.get());
        const utils::OnExit detach([&] { ::curl_multi_remove_handle(loop.get(), curl.get()); });
        const std::stop_callback onStop(stop, [&] { ::curl_multi_wakeup(loop.get()); });

        for (int running = 0; ::curl_multi_perform(loop.get(), &running) == CURLM_OK && running > 0;) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(limits.Left());
            if (stop.stop_requested()) return FailCancelled();
            if (wait <= 0s) return FailTimedOut();
            ::curl_multi_poll(loop.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
        }

        int more = 0;
        const CURLMsg* end = ::curl_multi_info_read(loop.get(), &more);
        const CURLcode code = end ? end->data.result : CURLE_FAILED_INIT;
        if (code == CURLE_OK) return {};
        const std::string text = errorText[0] ? errorText.data() : ::curl_easy_strerror(code);
        if (code == CURLE_PEER_FAILED_VERIFICATION && request.OnCertificateRejected)
            request.OnCertificateRejected({reasonOf(chainVerdict), text, response.Chain});
        return Fail("{}", text);
    }

    /// Runs a step inside one of libcurl's callbacks, which nothing may be thrown through. False ends the transfer.
    bool goOn(const std::function<Result<bool>()>& step) {
        limits.NoteProgress();
        Result<bool> more;
        if (const auto ran = utils::Guard("http", [&] { more = step(); }); !ran) more = Fail(ran.error());
        if (more && *more) return true;
        endedByUs = more ? Result<>() : Fail(more.error());
        return false;
    }

    Result<bool> takeHeader(std::string_view line) {
        line = utils::Trim(line);
        if (inBody) return true;  // a trailer
        if (line.starts_with("HTTP/")) {
            response.StatusText = utils::Trim(utils::Cut(line, " ").After);
            response.Status = utils::ParseInt(utils::Cut(response.StatusText, " ").Before).value_or(0);
            response.Headers.clear();
        } else if (!line.empty()) {
            if (response.Headers.size() == maxHeaderCount) return Fail("the answer has too many headers");
            const utils::Halves header = utils::Cut(line, ":");
            response.Headers.emplace_back(header.Before, utils::Trim(header.After));
        } else if (response.Status >= 200 || response.Status == switchingProtocols) {
            inBody = true;
            if (request.FollowRedirects && isRedirect(response)) return false;
            if (request.OnHeaders) TRY(request.OnHeaders(response));
            return response.Status != switchingProtocols;
        }
        return true;
    }

    Result<bool> takeBody(std::string_view piece) {
        piece = piece.substr(0, request.MaxBodyBytes - bodyBytes);
        bodyBytes += piece.size();
        if (!request.OnBody) {
            response.Body += piece;
        } else if (!TRY(request.OnBody(piece))) {
            return false;
        }
        return bodyBytes < request.MaxBodyBytes;
    }

    /// OpenSSL's own check, but it lets us see the chain of a handshake that then fails.
    int verifyChain(X509_STORE_CTX* check) {
        const STACK_OF(X509)* sent = ::X509_STORE_CTX_get0_untrusted(check);
        response.Chain.clear();
        for (int i = 0; i < sk_X509_num(sent); ++i) response.Chain.push_back(Certificate::Of(*sk_X509_value(sent, i)));
        const int accepted = ::X509_verify_cert(check);
        chainVerdict = ::X509_STORE_CTX_get_error(check);
        return accepted > 0;
    }

    const HttpRequest& request;
    Limits& limits;
    const std::stop_token& stop;
    TextList headers;
    TextList resolved;
    std::array<char, CURL_ERROR_SIZE> errorText{};
    HttpResponse response;
    int chainVerdict = X509_V_ERR_UNSPECIFIED;
    bool inBody = false;
    std::size_t bodyBytes = 0;
    std::optional<Result<>> endedByUs;  // libcurl then reports a write error, which means nothing
    const std::unique_ptr<CURL, decltype(&::curl_easy_cleanup)> curl{::curl_easy_init(), ::curl_easy_cleanup};
};

}  // namespace

std::string_view HttpResponse::Header(std::string_view name) const {
    for (const auto& [key, value] : Headers) {
        if (utils::EqualIgnoringCase(key, name)) return value;
    }
    return {};
}

std::optional<std::uint64_t> HttpResponse::ContentLength() const {
    return utils::ParseInt<std::uint64_t>(Header("Content-Length"));
}

Result<HttpResponse> Fetch(const HttpRequest& request, const std::stop_token& stop) {
    static const CURLcode initialised = ::curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK) return Fail("{}", ::curl_easy_strerror(initialised));

    Limits limits(request);
    Url url = TRY(Url::Parse(request.Url));
    for (int redirects = 0; redirects <= maxRedirects; ++redirects) {
        HttpResponse response = TRY(Exchange(request, limits, stop).Run(url));
        if (!request.FollowRedirects || !isRedirect(response)) return response;
        const auto next = url.Resolve(std::string(response.Header("Location")));
        if (!next) return Fail("redirect: {}", next.error());
        url = *next;
    }
    return Fail("{} {}: stopped after {} redirects", request.Method, utils::Quote(MaskPassword(request.Url)),
                maxRedirects);
}

}  // namespace morva::platform
