#include <gtest/gtest.h>

#include "datatunnel/tunnel_settings.h"

namespace kelbo::datatunnel {
namespace {

TEST(TunnelRelayEntry, DataHostEntryBelowTheRelayBase) {
    EXPECT_EQ(relay_endpoint_url("wss://relay.example", kDataHostPath, "t 1"),
              "wss://relay.example/relay/data-host?ticket=t%201");
    EXPECT_EQ(relay_endpoint_url(TunnelSettings{}.relay_base, kDataHostPath, "abc"),
              std::string(kDefaultRelayBase) + "/relay/data-host?ticket=abc");
}

} // namespace
} // namespace kelbo::datatunnel
