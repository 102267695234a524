#pragma once
// One web resource fetched for the page, answered as the raw bytes of its body.
#include <string>

#include "common/result.h"

namespace kelbo {

// Blocking: GET over HTTP/1.1 (TLS with certificate and host checks for https), redirects
// followed up to 10, proxies from the environment, trusted authorities from the system store
// or SSL_CERT_FILE / SSL_CERT_DIR. Each call has its own client; nothing is shared or kept.
Result<std::string> download_url(const std::string& url);

} // namespace kelbo
