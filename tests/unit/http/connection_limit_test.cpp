/*
 * Checks that an IPv4 address is its own client key, also when written as an IPv4-mapped IPv6
 * address, while IPv6 addresses with the same first 64 bits share one key.
 */
#include "internal/http/connection_limit.h"

#include <gtest/gtest.h>

namespace http {
namespace {

TEST(ClientKeyTest, AnAddressOrAnIPv6Network) {
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"::ffff:127.0.0.2", "127.0.0.2"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff::1", "2001:db8:1:2::/64"},
      {"::1", "::/64"},
  };
  for (const auto& [address, key] : cases) {
    EXPECT_EQ(ClientKey(asio::ip::make_address(address)), key) << address;
  }
}

}  // namespace
}  // namespace http
