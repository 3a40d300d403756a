#pragma once
// Owning handles for the OpenSSL contexts the protection code uses, and the
// one place where an OpenSSL failure becomes the program's exception.

#include <memory>

#include <openssl/evp.h>

struct TEvpMdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};
struct TEvpCipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};

using TEvpMdCtx = std::unique_ptr<EVP_MD_CTX, TEvpMdCtxFree>;
using TEvpCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, TEvpCipherCtxFree>;

// Raises ECipherException naming the failed call and OpenSSL's own reason,
// and clears OpenSSL's error queue.
[[noreturn]] void RaiseOpenSslError(const char* call);
