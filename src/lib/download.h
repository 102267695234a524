#pragma once
// One web resource fetched for the page, answered as the raw bytes of its body.
#include <chrono>
#include <string>

#include "common/result.h"

namespace kelbo {

// The usual limit for a whole exchange, from the request until the last byte of the body, and
// the range (in seconds) a caller may choose instead for larger files.
inline constexpr std::chrono::milliseconds kDownloadTotalLimit{300'000};
inline constexpr double kDownloadLimitMinSecs = 1;
inline constexpr double kDownloadLimitMaxSecs = 1800;

// Blocking: GET over HTTP/1.1 (TLS with certificate and host checks for https), redirects
// followed up to 10, proxies from the environment, trusted authorities from the system store
// or SSL_CERT_FILE / SSL_CERT_DIR. Each call has its own client; nothing is shared or kept.
// The status is decided as soon as the final response head is complete: the body of a refused
// or redirect response is never waited for.
Result<std::string> download_url(const std::string& url,
                                 std::chrono::milliseconds total_limit = kDownloadTotalLimit);

} // namespace kelbo
