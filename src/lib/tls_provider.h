#pragma once

namespace kelbo {

// Makes sure, once per process, that the TLS layer is initialised with its default cryptography
// provider. Called before the first secure connection of downloads, the data tunnel and the
// remote session; concurrent first callers wait for the one that does the work.
void ensure_tls_provider();

} // namespace kelbo
