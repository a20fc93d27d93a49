/*
 * Pins down how Result and Error behave: holding a value or an error, comparing, converting to and
 * from std::expected, and chaining. Parse supplies both starting states, since text gives its
 * length and an empty string gives an error. The static_asserts turn a wrong result type into a
 * compile failure rather than a failed test.
 */
#include <gtest/gtest.h>

#include <string>

#include "tamrix/error/error.hpp"

namespace {

using tamrix::Error;
using tamrix::Fail;
using tamrix::Result;

Result<int> Parse(std::string_view s) {
  if (s.empty()) return Fail("empty");
  return int(s.size());
}

TEST(Result, BehavesAsExpectedWithValuesAndErrors) {
  Result<int> ok = Parse("abc");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 3);
  EXPECT_TRUE(ok == 3);
  EXPECT_EQ(ok.value_or(7), 3);

  Result<int> bad = Parse("");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "empty");
  EXPECT_EQ(bad.value_or(7), 7);

  Result<void> done;
  EXPECT_TRUE(done.has_value());
  Result<void> failed = Fail("no");
  EXPECT_EQ(failed.error().message(), "no");

  // Compares with std::unexpected as std::expected does: by the whole error.
  EXPECT_TRUE(bad == std::unexpected(Error("empty")));
  // The text is the same as in the line above, but the code differs, so equality must fail.
  EXPECT_FALSE(bad == std::unexpected(Error(tamrix::ErrorCode::kSyntax, "empty")));
  EXPECT_FALSE(ok == std::unexpected(Error("empty")));
  EXPECT_TRUE(Error::Wrap("a: ", Error("b")) == Error::Wrap("a: ", Error("b")));
  // Both errors read "a: b", yet the wrapped one also keeps a cause, so matching text is not
  // enough for equality.
  EXPECT_FALSE(Error::Wrap("a: ", Error("b")) == Error("a: b"));

  // Converts both ways with the plain std::expected.
  std::expected<int, Error> plain = ok;
  Result<int> back = plain;
  EXPECT_EQ(*back, 3);
}

TEST(Result, MonadicOperationsChainAndPassErrorsThrough) {
  // The step changes the value type from int to long: "ab" gives 2, which doubles to 4.
  auto doubled = Parse("ab").and_then([](int n) -> Result<long> { return n * 2L; });
  static_assert(std::is_same_v<decltype(doubled), Result<long>>);
  EXPECT_EQ(*doubled, 4);

  auto text = Parse("abcd").transform([](int n) { return std::to_string(n); });
  static_assert(std::is_same_v<decltype(text), Result<std::string>>);
  EXPECT_EQ(*text, "4");

  // The flag proves that the step is not run on an error, which a check of the final error alone
  // would not show.
  bool called = false;
  auto skipped = Parse("").and_then([&](int) -> Result<int> {
    called = true;
    return 1;
  });
  EXPECT_FALSE(called);
  EXPECT_EQ(skipped.error().message(), "empty");

  auto wrapped = Parse("").transform_error([](const Error& e) { return Error::Wrap("parse: ", e); });
  EXPECT_EQ(wrapped.error().message(), "parse: empty");
  ASSERT_NE(wrapped.error().cause(), nullptr);

  auto recovered = Parse("").or_else([](const Error&) -> Result<int> { return 0; });
  EXPECT_EQ(*recovered, 0);

  Result<void> step;
  // A lambda returning nothing turns the chain into Result<void>, and the first step takes no
  // argument because a void result has no value to pass.
  auto next = step.and_then([]() -> Result<int> { return 5; }).transform([](int n) { (void)n; });
  static_assert(std::is_same_v<decltype(next), Result<void>>);
  EXPECT_TRUE(next);
}

}  // namespace
