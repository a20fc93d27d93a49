#include "tamrix/safe/safe.hpp"

#include <algorithm>
#include <cstdint>

#include <gtest/gtest.h>

#include "tamrix/safe/detail/key.hpp"

namespace tamrix::safe {
namespace {

TEST(ChachaGlobalKey, IsFilledFromTheRandomSource) {
  const auto& key = detail::chachaGlobalKey();
  EXPECT_EQ(key.size(), 32u);
  // 32 random bytes are all zero, or all one value, with negligible probability.
  EXPECT_FALSE(std::all_of(key.begin(), key.end(), [&](std::uint8_t b) { return b == key[0]; }));
  // Filled once: every call sees the same bytes at the same place.
  EXPECT_EQ(&detail::chachaGlobalKey(), &key);
  EXPECT_EQ(detail::chachaGlobalKey(), key);
}

TEST(SafeBuf, CloseWipesContentAndSalt) {
  SafeBuf b{{1, 2, 3}, {9, 9}};
  b.Close();
  EXPECT_TRUE(b.buf.empty());
  EXPECT_TRUE(b.salt.empty());
  b.Close();  // closing twice is harmless
  SafeBuf zero;
  zero.Close();
  EXPECT_TRUE(zero.buf.empty());
}

}  // namespace
}  // namespace tamrix::safe
