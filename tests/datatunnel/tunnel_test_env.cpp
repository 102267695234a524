#include "tunnel_test_env.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kelbo::tunnel_test {

namespace {

std::filesystem::path temp_dir;
std::optional<fakes::TestAuthority> trusted;
std::optional<fakes::TestAuthority> untrusted;

class TunnelEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelbo-tunnel-XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        temp_dir = pattern;
        trusted = fakes::make_test_authority(temp_dir, "relay");
        untrusted = fakes::make_test_authority(temp_dir, "stranger");
        ::setenv("SSL_CERT_FILE", trusted->ca_file.c_str(), 1);
        ::unsetenv("SSL_CERT_DIR");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(temp_dir, ec);
    }
};

[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new TunnelEnvironment);

} // namespace

const fakes::TestAuthority& trusted_authority() {
    return *trusted;
}
const fakes::TestAuthority& untrusted_authority() {
    return *untrusted;
}

} // namespace kelbo::tunnel_test
