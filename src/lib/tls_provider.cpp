#include "lib/tls_provider.h"

#include <mutex>

#include <openssl/provider.h>
#include <openssl/ssl.h>

namespace kelbo {

void ensure_tls_provider() {
    static std::once_flag once;
    std::call_once(once, [] {
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        // A configuration may already have loaded providers; the default one is only added when
        // missing, and it stays loaded for the life of the process.
        if (!OSSL_PROVIDER_available(nullptr, "default"))
            OSSL_PROVIDER_try_load(nullptr, "default", 1);
    });
}

} // namespace kelbo
