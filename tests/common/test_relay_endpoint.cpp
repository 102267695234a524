#include <gtest/gtest.h>

#include "common/relay_endpoint.h"

namespace kelbo {
namespace {

struct EncodeCase {
    const char* ticket;
    const char* encoded;
};

class TicketEncoding : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(TicketEncoding, KeepsUnreservedBytesAndEncodesTheRest) {
    EXPECT_EQ(percent_encode_ticket(GetParam().ticket), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(Cases, TicketEncoding,
                         ::testing::Values(EncodeCase{"AZaz09-._~", "AZaz09-._~"},
                                           EncodeCase{"a b", "a%20b"}, EncodeCase{"a/b", "a%2Fb"},
                                           EncodeCase{"\xC3\xBC", "%C3%BC"},
                                           EncodeCase{"x+y=z&k?#%", "x%2By%3Dz%26k%3F%23%25"},
                                           EncodeCase{"\x7F\x01", "%7F%01"},
                                           EncodeCase{"a b+c/\xC3\xA9~-._",
                                                      "a%20b%2Bc%2F%C3%A9~-._"},
                                           EncodeCase{"", ""}));

TEST(RelayEndpoint, AppendsTheEntryPathAndTheTicketQuery) {
    struct Case {
        std::string_view base, entry, ticket;
        std::string expected;
    };
    const Case cases[] = {
        {"wss://relay.example", "/relay/data-host", "t 1",
         "wss://relay.example/relay/data-host?ticket=t%201"},
        {"wss://relay.example", "/relay/host", "a b+c/\xC3\xA9~-._",
         "wss://relay.example/relay/host?ticket=a%20b%2Bc%2F%C3%A9~-._"},
        {kDefaultRelayBase, "/relay/data-host", "abc",
         std::string(kDefaultRelayBase) + "/relay/data-host?ticket=abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relay_endpoint_url(c.base, c.entry, c.ticket), c.expected) << c.entry;
    EXPECT_EQ(kDefaultRelayBase, "wss://relay.kelbo.app");
}

struct AddressCase {
    const char* url;
    const char* host;
    const char* port;
    const char* host_header;
    const char* target;
};

class WssAddressParsing : public ::testing::TestWithParam<AddressCase> {};

TEST_P(WssAddressParsing, SplitsHostPortAndTarget) {
    auto got = parse_wss_address(GetParam().url);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->host, GetParam().host);
    EXPECT_EQ(got->port, GetParam().port);
    EXPECT_EQ(got->host_header, GetParam().host_header);
    EXPECT_EQ(got->target, GetParam().target);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WssAddressParsing,
    ::testing::Values(AddressCase{"wss://relay.example/relay/data-host?ticket=a", "relay.example",
                                  "443", "relay.example", "/relay/data-host?ticket=a"},
                      AddressCase{"wss://127.0.0.1:8443/relay/data-host?ticket=a", "127.0.0.1",
                                  "8443", "127.0.0.1:8443", "/relay/data-host?ticket=a"},
                      AddressCase{"WSS://[::1]:9/x", "::1", "9", "[::1]:9", "/x"},
                      AddressCase{"wss://relay.example", "relay.example", "443", "relay.example",
                                  "/"},
                      AddressCase{"wss://relay.example:443/relay/host?ticket=a#frag",
                                  "relay.example", "443", "relay.example", "/relay/host?ticket=a"}));

TEST(WssAddressParsing, RefusesAddressesThatAreNotSecureWebSockets) {
    for (const char* url :
         {"ws://relay.example/relay/data-host", "https://relay.example/", "wss:///path",
          "wss://user@relay.example/", "wss://host:12a/", "relay.example/relay/data-host",
          "wss://[::1/x", "wss://[::1]x/"})
        EXPECT_FALSE(parse_wss_address(url).has_value()) << url;
}

} // namespace
} // namespace kelbo
