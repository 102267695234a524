#pragma once
#include <filesystem>

#include "../fakes/test_authority.h"

namespace kelbo::tunnel_test {

// The authority the whole test program trusts (through SSL_CERT_FILE, set before any test runs,
// so no thread ever reads the environment while it changes), and one that nobody trusts.
const fakes::TestAuthority& trusted_authority();
const fakes::TestAuthority& untrusted_authority();

} // namespace kelbo::tunnel_test
