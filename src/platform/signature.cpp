#include "platform/signature.h"

#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "utils/bytes.h"
#include "utils/lifetime.h"

namespace morva::platform {

Result<bool> VerifyEd25519(std::string_view publicKeyPem, std::string_view message, std::string_view signature) {
    // What is left in this thread's error queue would be blamed on its next TLS connection.
    const utils::OnExit forgetErrors(ERR_clear_error);

    const std::unique_ptr<BIO, decltype(&BIO_free)> text(
        BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())), BIO_free);
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        text ? PEM_read_bio_PUBKEY(text.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return Fail("not an Ed25519 public key in PEM form");

    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    return context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), utils::StringToBytes(signature).data(), signature.size(),
                            utils::StringToBytes(message).data(), message.size()) == 1;
}

}  // namespace morva::platform
