// The session's secret: derived values differ by address, input and
// session, repeat within one, and are refused while no secret is held.
#include <gtest/gtest.h>

#include "host/host_secret.h"

namespace tarn::test {
namespace {

TEST(HostSecret, DerivesPerAddressAndInputAndSessionAndNothingWithoutOne) {
  ForgetHostSecret();
  EXPECT_FALSE(HostDerived(0x0100007Fu, 1).has_value());
  ASSERT_TRUE(DrawHostSecret());
  const auto a = HostDerived(0x0100007Fu, 1);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(HostDerived(0x0100007Fu, 1), a);
  EXPECT_NE(HostDerived(0x0200007Fu, 1), a);
  EXPECT_NE(HostDerived(0x0100007Fu, 2), a);
  ASSERT_TRUE(DrawHostSecret());
  EXPECT_NE(HostDerived(0x0100007Fu, 1), a);
  ForgetHostSecret();
  EXPECT_FALSE(HostDerived(0x0100007Fu, 1).has_value());
}

}  // namespace
}  // namespace tarn::test
