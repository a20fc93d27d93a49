// The reader and the writer judged by an independent JSON library: random documents written
// by it are read by the cast reader into any-typed values, and what the cast writer makes of
// those values is parsed by it again; both must give back the same document.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "tamrix/cast/cast.hpp"
#include "tamrix/cast/detail/json_decoder.hpp"
#include "tamrix/cast/detail/json_text.hpp"
#include "tamrix/cast/json_decoder.hpp"
#include "tamrix/cast/json_encoder.hpp"
#include "tamrix/cast/tests/any_document.hpp"
#include "tamrix/strings/utf8.hpp"

namespace jit {

namespace cast = tamrix::cast;
using nlohmann::json;
using tamrix::cast::test::fromAny;

// Generates random JSON documents and sends each through the cast reader, and in the first test
// through the cast writer as well. randomValue builds a document recursively and takes its strings
// and object keys from randomText. Both draw from the caller's generator, which each test seeds
// with a constant, so a failing document comes up again on the next run.
std::string randomText(std::mt19937_64& rng) {
  static const char32_t pool[] = {'a',  'Z',  '0',  ' ',  '"',    '\\',   '/',    '\b',    '\f',     '\n', '\r', '\t',
                                  0x01, 0x1F, 0x7F, 0xE9, 0x540D, 0x5B57, 0xFFFD, 0x1F600, 0x10FFFF, '<',  '&',  '\''};
  std::string s;
  int n = int(rng() % 12);
  for (int i = 0; i < n; ++i) tamrix::strings::appendUtf8(s, pool[rng() % (sizeof pool / sizeof *pool)]);
  return s;
}

json randomValue(std::mt19937_64& rng, int depth) {
  // From depth 5 on, only picks 0 to 5 remain, which are all scalars, so the recursion ends.
  int pick = int(rng() % (depth >= 5 ? 6 : 8));
  switch (pick) {
    case 0: return nullptr;
    case 1: return bool(rng() & 1);
    // The random shift of 0 to 63 bits spreads the integers over small and large magnitudes.
    case 2: return std::int64_t(rng()) >> (rng() % 64);
    case 3: {
      double d = double(std::int64_t(rng() % 2000001) - 1000000) / double(1 + rng() % 1000);
      // The exponent runs from -300 to 299 and d is at most 1000000 in size, so the product stays
      // below about 1e305 and finite.
      if (rng() % 4 == 0) d *= std::pow(10.0, double(int(rng() % 600) - 300));
      return d;
    }
    case 4:
    case 5: return randomText(rng);
    case 6: {
      json a = json::array();
      for (int i = int(rng() % 5); i > 0; --i) a.push_back(randomValue(rng, depth + 1));
      return a;
    }
    default: {
      json o = json::object();
      // A repeated key overwrites the earlier entry, so the document has no duplicate keys.
      for (int i = int(rng() % 5); i > 0; --i) o[randomText(rng)] = randomValue(rng, depth + 1);
      return o;
    }
  }
}

TEST(JSONInterop, RandomDocumentsBothWays) {
  std::mt19937_64 rng(2024);
  for (int i = 0; i < 3000; ++i) {
    json doc = randomValue(rng, 0);
    for (bool ascii : {false, true}) {
      std::string text = doc.dump(-1, ' ', ascii);
      cast::Any a;
      auto r = cast::detail::fastUnmarshalJSONBytes(text, cast::placeOf(a));
      ASSERT_TRUE(r) << text << ": " << r.error().message();
      ASSERT_EQ(fromAny(a), doc) << text;

      auto out = cast::ToJSON(a);
      ASSERT_TRUE(out);
      // The false turns exceptions off; bad text gives a discarded value, which the next check
      // reports.
      json back = json::parse(*out, nullptr, false);
      ASSERT_FALSE(back.is_discarded()) << *out;
      ASSERT_EQ(back, doc) << *out;
    }
  }
}

TEST(JSONInterop, PrettyPrintedDocuments) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 300; ++i) {
    json doc = randomValue(rng, 0);
    std::string text = doc.dump(2);
    cast::Any a;
    ASSERT_TRUE(cast::detail::fastUnmarshalJSONBytes(text, cast::placeOf(a))) << text;
    ASSERT_EQ(fromAny(a), doc) << text;
  }
}

}  // namespace jit
