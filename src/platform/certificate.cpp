#include "platform/certificate.h"

#include <memory>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "platform/crypto.h"
#include "platform/zone.h"

namespace morva::platform {
namespace {

using Buffer = std::unique_ptr<BIO, decltype(&::BIO_free)>;

template <class Write>
std::string written(Write write) {
    const Buffer buffer(::BIO_new(::BIO_s_mem()), ::BIO_free);
    write(buffer.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(buffer.get(), &data);
    return size > 0 ? std::string(data, size) : std::string();
}

std::string textOf(const X509_NAME* name) {
    constexpr unsigned long rfc2253InUtf8 = XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB;
    return written([&](BIO* out) { ::X509_NAME_print_ex(out, name, 0, rfc2253InUtf8); });
}

std::vector<std::string> partsOf(const X509_NAME* name, int kind) {
    std::vector<std::string> parts;
    for (int at = -1; (at = ::X509_NAME_get_index_by_NID(name, kind, at)) >= 0;) {
        const ASN1_STRING* part = ::X509_NAME_ENTRY_get_data(::X509_NAME_get_entry(name, at));
        parts.push_back(written([&](BIO* out) { ::ASN1_STRING_print_ex(out, part, ASN1_STRFLGS_UTF8_CONVERT); }));
    }
    return parts;
}

}  // namespace

std::string Certificate::ExpiryDate() const {
    return Zone().ToCivil(NotAfter).DateText();
}

Certificate Certificate::Of(const X509& certificate) {
    const X509_NAME* issuer = ::X509_get_issuer_name(&certificate);
    const std::vector<std::string> commonNames = partsOf(issuer, NID_commonName);
    std::tm notAfter{};
    ::ASN1_TIME_to_tm(::X509_get0_notAfter(&certificate), &notAfter);
    return {.Sum = utils::ToHex(Sha256::Of(written([&](BIO* out) { ::i2d_X509_bio(out, &certificate); }))),
            .Pem = written([&](BIO* out) { ::PEM_write_bio_X509(out, &certificate); }),
            .Subject = textOf(::X509_get_subject_name(&certificate)),
            .Issuer = textOf(issuer),
            .IssuerOrganisations = partsOf(issuer, NID_organizationName),
            .IssuerCommonName = commonNames.empty() ? "" : commonNames.back(),
            .NotAfter = FromUnix(::timegm(&notAfter))};
}

Result<Certificate> Certificate::FromPem(std::string_view text) {
    const Buffer input(::BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), ::BIO_free);
    // Without a callback of ours, an encrypted block would make OpenSSL ask for its pass phrase on the terminal.
    const auto noPassPhrase = [](char*, int, int, void*) { return -1; };
    const std::unique_ptr<X509, decltype(&::X509_free)> parsed(
        ::PEM_read_bio_X509(input.get(), nullptr, noPassPhrase, nullptr), ::X509_free);
    ::ERR_clear_error();
    if (!parsed) return Fail("no certificate in the PEM text");
    return Of(*parsed);
}

}  // namespace morva::platform
