#include <gtest/gtest.h>

#include "datatunnel/relay_endpoint.h"

namespace kelbo::datatunnel {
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
                                           EncodeCase{"\x7F\x01", "%7F%01"}));

TEST(RelayEndpoint, AppendsTheEntryPathAndTheTicketQuery) {
    EXPECT_EQ(relay_endpoint_url("wss://relay.example", kDataHostPath, "t 1"),
              "wss://relay.example/relay/data-host?ticket=t%201");
    EXPECT_EQ(relay_endpoint_url(kDefaultRelayBase, kDataHostPath, "abc"),
              std::string(kDefaultRelayBase) + "/relay/data-host?ticket=abc");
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
                                  "/"}));

TEST(WssAddressParsing, RefusesAddressesThatAreNotSecureWebSockets) {
    for (const char* url :
         {"ws://relay.example/relay/data-host", "https://relay.example/", "wss:///path",
          "wss://user@relay.example/", "wss://host:12a/", "relay.example/relay/data-host"})
        EXPECT_FALSE(parse_wss_address(url).has_value()) << url;
}

} // namespace
} // namespace kelbo::datatunnel
