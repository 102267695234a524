#include "lib/tls_provider.h"

#include <atomic>
#include <mutex>

#include <openssl/provider.h>
#include <openssl/ssl.h>

namespace kelbo {

namespace {
std::atomic<std::uint64_t> requests{0};
} // namespace

void ensure_tls_provider() {
    requests.fetch_add(1, std::memory_order_relaxed);
    static std::once_flag once;
    std::call_once(once, [] {
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        // A configuration may already have loaded providers; the default one is only added when
        // missing, and it stays loaded for the life of the process.
        if (!OSSL_PROVIDER_available(nullptr, "default"))
            OSSL_PROVIDER_try_load(nullptr, "default", 1);
    });
}

std::uint64_t tls_provider_requests() {
    return requests.load(std::memory_order_relaxed);
}

} // namespace kelbo
