#pragma once
#include <cstdint>

namespace kelbo {

// Makes sure, once per process, that the TLS layer is initialised with its default cryptography
// provider. Called before the first secure connection of downloads, the data tunnel and the
// remote session; concurrent first callers wait for the one that does the work.
void ensure_tls_provider();

// How many times ensure_tls_provider has been called in this process, the first included; lets
// a caller check that a refused request never reached the TLS set-up.
std::uint64_t tls_provider_requests();

} // namespace kelbo
