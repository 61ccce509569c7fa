#pragma once

#include <string_view>

#include "utils/result.h"

namespace morva::platform {

/// Whether `signature` is the plain Ed25519 signature of the message. Fails when the PEM text holds no such public key.
Result<bool> VerifyEd25519(std::string_view publicKeyPem, std::string_view message, std::string_view signature);

}  // namespace morva::platform
