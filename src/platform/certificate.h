#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/time.h"
#include "utils/result.h"

struct x509_st;

namespace morva::platform {

/// What the service needs to know of an X.509 certificate.
struct Certificate {
    /// SHA-256 over the DER bytes, in lower-case hexadecimal.
    std::string Sum;
    std::string Pem;
    /// Distinguished names, as RFC 2253 writes them.
    std::string Subject;
    std::string Issuer;
    std::vector<std::string> IssuerOrganisations;
    std::string IssuerCommonName;
    Timestamp NotAfter;

    /// "2026-12-24", in UTC.
    std::string ExpiryDate() const;

    static Certificate Of(const x509_st& certificate);
    /// The first certificate in the text.
    static Result<Certificate> FromPem(std::string_view text);
};

}  // namespace morva::platform
