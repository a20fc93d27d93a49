// The zone of conversions: the library-wide zone replaced while documents are written and read,
// the zones kept once per name, and the explicit-zone forms that touch no shared state.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tamrix/cast/cast.hpp"
#include "tamrix/cast/json_decoder.hpp"
#include "tamrix/cast/json_encoder.hpp"
#include "tamrix/cast/time.hpp"

namespace zonetest {

namespace cast = tamrix::cast;

struct Stamps {
  std::vector<cast::Time> At;
};
TAMRIX_CAST_STRUCT(Stamps, TAMRIX_FIELD(At))

const cast::TimeZone kUTC{absl::UTCTimeZone()};
const cast::TimeZone kPlus8{absl::FixedTimeZone(8 * 3600)};

class Zones : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = cast::DefaultTimeZone(); }
  void TearDown() override { cast::SetDefaultTimeZone(saved_); }

  // Runs `body` while another thread replaces the library-wide zone, UTC and UTC+08:00 in
  // turn, as fast as it can.
  template <class Body>
  static void whileSwitching(Body&& body) {
    std::atomic<bool> stop{false};
    std::thread switcher([&] {
      for (bool east = false; !stop; east = !east) cast::SetDefaultTimeZone(east ? kPlus8 : kUTC);
    });
    body();
    stop = true;
    switcher.join();
  }

 private:
  cast::TimeZone saved_;
};

// One instant, 64 times: each document must show them all with one offset.
TEST_F(Zones, ADocumentIsWrittenInOneZoneWhileTheDefaultChanges) {
  Stamps s;
  s.At.assign(64, cast::Time::Unix(1709647629, 42000000));
  int mixed = 0;
  whileSwitching([&] {
    for (int doc = 0; doc < 2000; ++doc) {
      auto json = cast::ToJSON(s);
      ASSERT_TRUE(json);
      const bool utc = json->find("14:07:09.042") != std::string::npos;
      const bool east = json->find("22:07:09.042") != std::string::npos;
      mixed += utc && east;
    }
  });
  EXPECT_EQ(mixed, 0);
}

TEST_F(Zones, ADocumentIsReadInOneZoneWhileTheDefaultChanges) {
  std::string json = R"({"at":[)";
  for (int i = 0; i < 64; ++i) json += (i ? ",\"" : "\"") + std::string("2024-03-05 14:07:09") + "\"";
  json += "]}";
  int mixed = 0;
  whileSwitching([&] {
    for (int doc = 0; doc < 2000; ++doc) {
      auto got = cast::FromJSON<Stamps>(json);
      ASSERT_TRUE(got);
      ASSERT_EQ(got->At.size(), 64u);
      for (const cast::Time& t : got->At) {
        if (t != got->At.front()) {
          ++mixed;
          break;
        }
      }
    }
  });
  EXPECT_EQ(mixed, 0);
}

// Setting the same zones again keeps one record per zone: the reference of a zone set before
// is the one given when it is set again.
TEST_F(Zones, EachZoneIsKeptOnce) {
  cast::SetDefaultTimeZone(kUTC);
  const cast::TimeZone* utc = &cast::DefaultTimeZone();
  cast::SetDefaultTimeZone(kPlus8);
  const cast::TimeZone* east = &cast::DefaultTimeZone();
  for (int i = 0; i < 1000; ++i) {
    cast::SetDefaultTimeZone(i % 2 ? kPlus8 : kUTC);
    ASSERT_EQ(&cast::DefaultTimeZone(), i % 2 ? east : utc);
  }
  EXPECT_NE(utc, east);
}

// The explicit zone wins over the library-wide one, for this call (or scope) and this thread
// only.
TEST_F(Zones, ExplicitZonesServeOneCallAlone) {
  cast::SetDefaultTimeZone(kUTC);
  const cast::Time t = cast::Time::Unix(1709647629, 42000000);
  const cast::JSONOptions east{.Zone = kPlus8};
  Stamps s{{t}};

  EXPECT_EQ(cast::ToTime("2024-03-05 22:07:09.042", "", kPlus8), t);
  EXPECT_EQ(cast::ToTime(std::string_view("05/03/2024 22:07"), "%d/%m/%Y %H:%M", kPlus8).UnixSeconds(), 1709647620);
  EXPECT_EQ(cast::ToTime(1709647629, "", kPlus8).OffsetSeconds(), 8 * 3600);
  EXPECT_EQ(cast::ToTime(t, "", kPlus8).Format(), "2024-03-05 22:07:09.042");
  EXPECT_EQ(*cast::ToJSON(s, east), R"({"at":["2024-03-05 22:07:09.042"]})");
  EXPECT_EQ(*cast::ToJSON(s), R"({"at":["2024-03-05 14:07:09.042"]})");
  auto read = cast::FromJSON<Stamps>(R"({"at":["2024-03-05 22:07:09.042"]})", east);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->At.at(0), t);

  {
    cast::ZoneScope scope(kPlus8);
    EXPECT_EQ(cast::ToTime("2024-03-05 22:07:09.042"), t);
    {
      cast::ZoneScope inner(kUTC);  // the innermost scope holds
      EXPECT_EQ(cast::ToTime("2024-03-05 14:07:09.042"), t);
    }
    std::thread other([&] { EXPECT_EQ(cast::ToTime("2024-03-05 14:07:09.042"), t); });  // not this scope's
    other.join();
    EXPECT_EQ(*cast::ToJSON(s), R"({"at":["2024-03-05 22:07:09.042"]})");
  }
  EXPECT_EQ(cast::CurrentTimeZone().loc, kUTC.loc);
}

}  // namespace zonetest
