/*
 * Checks that hexadecimal text converts to a byte: 10 * 16 + 11 = 171.
 */
#include "cast/cast.hpp"

#include <gtest/gtest.h>

namespace tamrix::cast {
namespace {

TEST(ScalarTo, HexIntoByte) {
  EXPECT_EQ(To<std::uint8_t>(std::string("0xAB")), 171);
}

}  // namespace
}  // namespace tamrix::cast
