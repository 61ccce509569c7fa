#include "platform/url.h"

#include <memory>

#include <curl/curl.h>

#include "utils/lifetime.h"
#include "utils/text.h"

namespace morva::platform {
namespace {

/// Each text is taken relative to the one before.
Result<Url> parse(std::initializer_list<std::string> texts) {
    const std::unique_ptr<CURLU, decltype(&::curl_url_cleanup)> parsed(::curl_url(), ::curl_url_cleanup);
    for (const std::string& text : texts) {
        const CURLUcode code =
            text.find('\0') != std::string::npos
                ? CURLUE_MALFORMED_INPUT
                : ::curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
        if (code != CURLUE_OK) {
            return Fail(Error{fmt::format("parse {}: {}", utils::Quote(MaskPassword(text)), ::curl_url_strerror(code)),
                              make_error_code(std::errc::invalid_argument)});
        }
    }

    const auto part = [&](CURLUPart which, std::string_view before = {}) {
        char* text = nullptr;
        const utils::OnExit release([&] { ::curl_free(text); });
        return ::curl_url_get(parsed.get(), which, &text, 0) == CURLUE_OK ? fmt::format("{}{}", before, text) : "";
    };
    return Url{.Scheme = part(CURLUPART_SCHEME),
               .Credentials = part(CURLUPART_USER) + part(CURLUPART_PASSWORD, ":"),
               .Host = part(CURLUPART_HOST),
               .Port = utils::ParseInt<std::uint16_t>(part(CURLUPART_PORT)),
               .PathAndQuery = part(CURLUPART_PATH) + part(CURLUPART_QUERY, "?")};
}

}  // namespace

Result<Url> Url::Parse(const std::string& text) {
    return parse({text});
}

Result<Url> Url::Resolve(const std::string& reference) const {
    return parse({Text(), utils::ReplaceAll(reference, " ", "%20")});
}

std::string_view Url::HostName() const {
    return utils::Trim(Host, "[]");
}

std::string Url::Authority() const {
    return Port ? fmt::format("{}:{}", Host, *Port) : Host;
}

std::string Url::Text() const {
    return fmt::format("{}://{}{}{}{}", Scheme, Credentials, Credentials.empty() ? "" : "@", Authority(), PathAndQuery);
}

std::string MaskPassword(std::string_view url) {
    const std::size_t at = url.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    std::size_t colon = url.find(':');
    if (colon < at && url.substr(colon).starts_with("://")) colon = url.find(':', colon + 1);
    if (colon > at) return std::string(url);
    return fmt::format("{}:xxxxx{}", url.substr(0, colon), url.substr(at));
}

}  // namespace morva::platform
