// The bounded readers of the photo path on crafted and hostile bytes: IFD0 of an EXIF block or
// TIFF file, the JPEG marker walk with its ICC chunks, the PNG chunk walk with iCCP and eXIf,
// and opening profiles.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tamrix/media/photo/exif.hpp"
#include "tamrix/media/photo/icc.hpp"
#include "tamrix/media/photo/metadata.hpp"

namespace tamrix::media::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The casts drop all bits above the low 16, so a count such as 60000 is written whole but anything
// over 65535 would wrap. 300 (0x012C) becomes 01 2C in big-endian order and 2C 01 in little-endian
// order.
void put16(Bytes& b, unsigned v, bool big) {
  if (big) b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
  else b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
}
void put32(Bytes& b, std::uint32_t v, bool big) {
  // The halves have to swap along with the bytes inside them. 0x00010002 is written 00 01 00 02
  // big-endian and 02 00 01 00 little-endian.
  put16(b, big ? v >> 16 : v & 0xFFFF, big);
  put16(b, big ? v & 0xFFFF : v >> 16, big);
}

// One 12-byte directory entry, written exactly as given. Nothing is checked against the real data,
// so a test can state a count or offset that lies.
struct Entry {
  unsigned tag, type;
  std::uint32_t count, value;  // a SHORT value sits in the first two bytes of the field
};

// A TIFF header and IFD0 at `ifd` holding `entries` (declaring `declared` of them when set),
// padded with `tail` zero bytes.
Bytes tiff(bool big, const std::vector<Entry>& entries, std::uint32_t ifd = 8, int declared = -1,
           std::size_t tail = 0) {
  Bytes b = big ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
  put32(b, ifd, big);
  // Fills the gap up to the directory with zeros. The max keeps the 8 header bytes when `ifd` is
  // smaller, in which case the directory still lands at byte 8, whatever the header says.
  b.resize(std::max<std::size_t>(b.size(), ifd), 0);
  put16(b, declared >= 0 ? unsigned(declared) : unsigned(entries.size()), big);
  for (const Entry& e : entries) {
    put16(b, e.tag, big);
    put16(b, e.type, big);
    put32(b, e.count, big);
    // A single SHORT is left-justified in its four-byte field. Big-endian 8 must be 00 08 00 00;
    // written through put32 it would be 00 00 00 08, and a reader taking the first two bytes would
    // see 0.
    if (e.type == 3 && e.count == 1) {
      put16(b, e.value, big);
      put16(b, 0, big);
    } else {
      put32(b, e.value, big);
    }
  }
  // The offset of the next directory; zero ends the chain. With it a block of one entry is 8 + 2 +
  // 12 + 4 = 26 bytes long.
  put32(b, 0, big);
  b.resize(b.size() + tail, 0);
  return b;
}

TEST(ReadTiffTags, ReadsTheOrientationInEitherByteOrderAndRefusesWhatLiesOutside) {
  struct Case {
    const char* name;
    Bytes data;
    int orientation;      // expected when ok
    const char* error;    // expected message part, or nullptr when it reads
  };
  // The offsets sit on the edges. Nine bytes with the directory at 9 leave it starting exactly at
  // the end, and 40 declared entries need 480 bytes where one is present. In the wrapping case 20
  // + 0xFFFFFFFF is 19 in 32 bits, which lies inside the 26 bytes, so a bounds check done by
  // 32-bit addition would let it pass.
  const Case cases[] = {
      {"little-endian 6", tiff(false, {{274, 3, 1, 6}}), 6, nullptr},
      {"big-endian 8", tiff(true, {{274, 3, 1, 8}}), 8, nullptr},
      {"after other tags", tiff(true, {{256, 4, 1, 640}, {257, 4, 1, 480}, {274, 3, 1, 3}}), 3, nullptr},
      {"out of range 9 counts as none", tiff(false, {{274, 3, 1, 9}}), 0, nullptr},
      {"zero counts as none", tiff(false, {{274, 3, 1, 0}}), 0, nullptr},
      {"wrong type is passed over", tiff(false, {{274, 4, 1, 6}}), 0, nullptr},
      {"no entries", tiff(false, {}), 0, nullptr},
      {"empty", Bytes{}, 0, "truncated header"},
      {"header only", Bytes{'I', 'I', 42, 0}, 0, "truncated header"},
      {"not a TIFF header", Bytes{'I', 'M', 42, 0, 8, 0, 0, 0}, 0, "invalid header"},
      {"directory at the very end", Bytes{'I', 'I', 42, 0, 9, 0, 0, 0, 0}, 0, "outside the data"},
      {"directory offset huge", Bytes{'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 0, "outside the data"},
      {"directory inside the header", Bytes{'I', 'I', 42, 0, 2, 0, 0, 0, 0, 0}, 0, "outside the data"},
      {"more entries declared than present", tiff(false, {{274, 3, 1, 6}}, 8, 40), 0, "runs past the data"},
      {"too many entries", tiff(false, {{274, 3, 1, 6}}, 8, 60000), 0, "directory of 60000 entries"},
      {"profile outside the data", tiff(false, {{34675, 7, 100, 0xFFFFFF00}}), 0, "outside the data"},
      {"profile count wraps", tiff(false, {{34675, 7, 0xFFFFFFFF, 20}}), 0, "outside the data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tags = ReadTiffTags(c.data);
    if (c.error == nullptr) {
      ASSERT_TRUE(tags.has_value()) << tags.error().message();
      // Unusable orientations (0, 9, or a LONG instead of a SHORT) read as 0 and are not errors;
      // only a broken structure fails.
      EXPECT_EQ(tags->orientation, c.orientation);
    } else {
      ASSERT_FALSE(tags.has_value());
      EXPECT_EQ(tags.error().code(), ErrorCode::kCorrupt);
      EXPECT_NE(tags.error().message().find(c.error), std::string::npos) << tags.error().message();
      // rfind with position 0 can match only at the start, so this checks for a prefix.
      EXPECT_EQ(tags.error().message().rfind("exif: ", 0), 0u);
    }
  }
}

TEST(ReadTiffTags, FindsAProfileInsideTheData) {
  // A first build only to learn the layout, since the offset has to be known before it can be
  // written. The length does not depend on the entry's values: 26 bytes, plus 6 for the profile,
  // puts it at 26. The second build has the same 32 bytes with the true offset and count.
  Bytes b = tiff(true, {{34675, 7, 4, 0}});
  b.resize(b.size() + 6);
  const std::uint32_t at = std::uint32_t(b.size() - 6);
  b = tiff(true, {{34675, 7, 6, at}}, 8, -1, 6);
  for (int i = 0; i < 6; ++i) b[at + std::size_t(i)] = std::uint8_t('a' + i);
  auto tags = ReadTiffTags(b);
  ASSERT_TRUE(tags.has_value()) << tags.error().message();
  EXPECT_EQ(std::string(tags->icc.begin(), tags->icc.end()), "abcdef");
}

// A JPEG's start, the given segments (marker, payload) and a scan start.
Bytes jpeg(const std::vector<std::pair<std::uint8_t, Bytes>>& segments) {
  // The result has no image data and no end marker, so it suits only readers that stop at the scan
  // start.
  Bytes b{0xFF, 0xD8};
  for (const auto& [m, p] : segments) {
    // The segment length is big-endian and counts its own two bytes but not the marker, so a
    // payload of 6 gives 00 08. Payloads must stay within 65533 bytes or the length wraps.
    b.insert(b.end(), {0xFF, m, std::uint8_t((p.size() + 2) >> 8), std::uint8_t(p.size() + 2)});
    b.insert(b.end(), p.begin(), p.end());
  }
  b.insert(b.end(), {0xFF, 0xDA, 0, 2});
  return b;
}

// The APP2 payload is a 12-byte signature including its NUL, then the chunk number (from 1) and
// the number of chunks, one byte each. A set can therefore have at most 255 chunks.
Bytes iccChunk(int seq, int count, const std::string& part) {
  Bytes p{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, std::uint8_t(seq), std::uint8_t(count)};
  p.insert(p.end(), part.begin(), part.end());
  return p;
}

TEST(ReadJpegMetadata, PutsProfileChunksTogetherInTheirOrderAndRefusesBrokenSets) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint8_t, Bytes>> segments;
    const char* profile;  // expected profile, or nullptr for an error
  };
  // Each broken set has a single fault, so a failure points at one rule: numbers run from 1 to the
  // count, none is missing or repeated, and the counts agree. A foreign APP2 segment leaves the
  // profile empty without an error.
  const Case cases[] = {
      {"one chunk", {{0xE2, iccChunk(1, 1, "whole")}}, "whole"},
      {"chunks out of order",
       {{0xE2, iccChunk(2, 3, "BB")}, {0xE2, iccChunk(3, 3, "C")}, {0xE2, iccChunk(1, 3, "A")}},
       "ABBC"},
      {"a chunk missing", {{0xE2, iccChunk(1, 3, "A")}, {0xE2, iccChunk(3, 3, "C")}}, nullptr},
      {"a chunk twice", {{0xE2, iccChunk(1, 2, "A")}, {0xE2, iccChunk(1, 2, "A")}}, nullptr},
      {"counts disagree", {{0xE2, iccChunk(1, 2, "A")}, {0xE2, iccChunk(2, 3, "B")}}, nullptr},
      {"chunk number 0", {{0xE2, iccChunk(0, 1, "A")}}, nullptr},
      {"chunk beyond its count", {{0xE2, iccChunk(2, 1, "A")}}, nullptr},
      {"other APP2 segments are not profiles", {{0xE2, Bytes{'F', 'P', 'X', 'R', 0}}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhotoMetadata meta;
    JpegFrame frame;
    auto r = ReadJpegMetadata(jpeg(c.segments), meta, frame);
    if (c.profile == nullptr) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().code(), ErrorCode::kCorrupt);
      EXPECT_EQ(r.error().message().rfind("icc: ", 0), 0u) << r.error().message();
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(std::string(meta.icc.begin(), meta.icc.end()), c.profile);
    }
  }
}

TEST(ReadJpegMetadata, TakesTheFirstExifBlockAndTheFrameSizeAndStopsAtTheScan) {
  Bytes exif{'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
  Bytes other{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
  Bytes sof{8, 0x01, 0x2C, 0x02, 0x58, 3};  // 8 bits, 300 high, 600 wide, 3 components
  Bytes b = jpeg({{0xE1, exif}, {0xE1, other}, {0xC2, sof}});
  // A profile after the scan start belongs to no header: it is not read.
  const Bytes late = jpeg({{0xE2, iccChunk(1, 1, "late")}});
  // Skips the second file's two-byte start marker, so that its profile segment follows directly on
  // the first file's scan header.
  b.insert(b.end(), late.begin() + 2, late.end());
  PhotoMetadata meta;
  JpegFrame frame;
  ASSERT_TRUE(ReadJpegMetadata(b, meta, frame).has_value());
  // The six bytes "Exif", 0, 0 are stripped and the block starts at its TIFF header. The four
  // bytes left are no complete TIFF, which shows that the walk does not parse the block.
  EXPECT_EQ(meta.exif, (Bytes{'M', 'M', 0, 42}));
  EXPECT_EQ(frame.width, 600);
  EXPECT_EQ(frame.height, 300);
  EXPECT_TRUE(meta.icc.empty());
}

TEST(ReadJpegMetadata, RefusesAProfileAboveTheLimit) {
  std::vector<std::pair<std::uint8_t, Bytes>> segments;
  // 4194304 / 65000 is 64, and one more makes 65 chunks with 4225000 bytes together, just above
  // the limit. Each segment (65000 + 14 bytes) and the count still fit their fields, so size is
  // the only thing wrong.
  const int count = int(kMaxProfileBytes / 65000) + 1;
  for (int i = 1; i <= count; ++i) segments.push_back({0xE2, iccChunk(i, count, std::string(65000, 'x'))});
  PhotoMetadata meta;
  JpegFrame frame;
  auto r = ReadJpegMetadata(jpeg(segments), meta, frame);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), ErrorCode::kTooLarge);
  EXPECT_NE(r.error().message().find("above the limit of 4194304 bytes"), std::string::npos);
}

// A PNG signature, the chunks given (type, data, CRC right unless `badCrc`) and IEND.
struct Chunk {
  std::string type;
  Bytes data;
  bool badCrc = false;
};
Bytes png(const std::vector<Chunk>& chunks) {
  // No IHDR is added, so the tests using this rely on the reader not asking for one.
  Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto add = [&](const Chunk& c) {
    put32(b, std::uint32_t(c.data.size()), true);
    // The checksum covers the type and the data but not the length, so it starts after the length
    // field.
    const std::size_t start = b.size();
    b.insert(b.end(), c.type.begin(), c.type.end());
    b.insert(b.end(), c.data.begin(), c.data.end());
    const auto crc = std::uint32_t(crc32(0, b.data() + start, uInt(b.size() - start)));
    // Flipping one bit makes sure that the stored checksum differs from the right one.
    put32(b, c.badCrc ? crc ^ 1 : crc, true);
  };
  for (const Chunk& c : chunks) add(c);
  add({"IEND", {}});
  return b;
}

// An iCCP payload: the name, its NUL, compression method 0, then the profile as a zlib stream.
Bytes iccp(const std::string& name, const Bytes& profile) {
  Bytes d(name.begin(), name.end());
  d.insert(d.end(), {0, 0});
  uLongf n = compressBound(uLong(profile.size()));
  Bytes z(n);
  // `n` goes in as the buffer's capacity and comes back as the compressed length; only that many
  // bytes are appended, as the rest of the buffer is unused.
  compress2(z.data(), &n, profile.data(), uLong(profile.size()), 9);
  d.insert(d.end(), z.begin(), z.begin() + std::ptrdiff_t(n));
  return d;
}

TEST(ReadPngMetadata, InflatesTheProfileWithinTheLimitAndPassesOverDamagedChunks) {
  struct Case {
    const char* name;
    std::vector<Chunk> chunks;
    ErrorCode error;  // kUnknown: reads
    std::size_t profileSize;
  };
  const Bytes profile(3000, 7);
  Bytes notZlib{'p', 0, 0, 1, 2, 3};
  // The oversized profile is all zeros and deflates to a small chunk, so the limit has to hold for
  // the inflated bytes, not the chunk's length. An empty name makes the payload start with its
  // NUL. A wrong checksum drops the chunk and the read still succeeds, whereas a bad payload under
  // a right checksum is an error.
  const Case cases[] = {
      {"profile", {{"iCCP", iccp("ICC", profile)}}, ErrorCode::kUnknown, 3000},
      {"damaged chunk passed over", {{"iCCP", iccp("ICC", profile), true}}, ErrorCode::kUnknown, 0},
      {"inflating beyond 4 MiB", {{"iCCP", iccp("bomb", Bytes(kMaxProfileBytes + 10, 0))}}, ErrorCode::kTooLarge, 0},
      {"not a zlib stream", {{"iCCP", notZlib}}, ErrorCode::kCorrupt, 0},
      {"no name", {{"iCCP", iccp("", profile)}}, ErrorCode::kCorrupt, 0},
      {"name without its end", {{"iCCP", Bytes(100, 'n')}}, ErrorCode::kCorrupt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhotoMetadata meta;
    auto r = ReadPngMetadata(png(c.chunks), meta);
    if (c.error == ErrorCode::kUnknown) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(meta.icc.size(), c.profileSize);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().code(), c.error) << r.error().message();
    }
  }
}

TEST(ReadPngMetadata, ReadsTheExifChunkAfterTheImageData) {
  PhotoMetadata meta;
  const Bytes exif = tiff(false, {{274, 3, 1, 5}});
  ASSERT_TRUE(ReadPngMetadata(png({{"IDAT", Bytes(10, 0)}, {"eXIf", exif}}), meta).has_value());
  // Unlike the JPEG segment, an eXIf chunk has no "Exif" prefix, so its data comes back whole.
  EXPECT_EQ(meta.exif, exif);
}

TEST(IccProfile, RefusesBytesThatAreNoProfileAndProfilesAboveTheLimit) {
  auto junk = IccProfile::Open(Bytes(200, 0x41));
  ASSERT_FALSE(junk.has_value());
  EXPECT_EQ(junk.error().code(), ErrorCode::kCorrupt);
  EXPECT_EQ(junk.error().message(), "icc: invalid profile");
  // These zeros are no profile either, so kTooLarge instead of kCorrupt shows that the size
  // decides first.
  auto big = IccProfile::Open(Bytes(kMaxProfileBytes + 1, 0));
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().code(), ErrorCode::kTooLarge);
  // A real profile's header with a length beyond its bytes.
  Bytes cut(SrgbProfileBytes().begin(), SrgbProfileBytes().begin() + 200);
  EXPECT_FALSE(IccProfile::Open(cut).has_value());
  auto srgb = IccProfile::Open(SrgbProfileBytes());
  ASSERT_TRUE(srgb.has_value());
  EXPECT_EQ(srgb->Description(), "sRGB built-in");
  EXPECT_TRUE(srgb->Fits(Samples::kContext));
  EXPECT_FALSE(srgb->Fits(Samples::kCmyk));
}

// A CMYK profile found by fuzzing (in a JPEG of 879 bytes) whose input table declares 256 MiB:
// lcms2 would allocate it before finding that the profile does not hold it. The conversion
// fails as before, now with the process growing by less than 64 MiB (in a child, measured).
TEST(IccProfile, ATableLargerThanTheProfileFailsInLittleMemory) {
  std::ifstream in(std::string(TAMRIX_SOURCE_DIR) +
                       "/fuzz/regressions/photo/cmyk-profile-table-larger-than-profile.jpg",
                   std::ios::binary);
  // The extra parentheses around the first argument are needed: without them the line would
  // declare a function, not a vector.
  const Bytes jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PhotoMetadata meta;
  JpegFrame frame;
  ASSERT_TRUE(ReadJpegMetadata(jpeg, meta, frame).has_value());
  auto profile = IccProfile::Open(meta.icc);
  ASSERT_TRUE(profile.has_value()) << profile.error().message();
  // The profile must open and fit CMYK here, so that the failure in the child can only come from
  // the conversion.
  ASSERT_TRUE(profile->Fits(Samples::kCmyk));
  // A child gets its own peak memory figure, which the allocations of other tests in this process
  // cannot blur. It reports through its exit status alone and leaves by _exit, so that it neither
  // returns into the test runner nor runs the parent's exit handlers.
  const pid_t pid = ::fork();
  if (pid == 0) {
    Context dc(16, 11);
    auto r = profile->ToSrgb(dc, Samples::kCmyk);
    ::_exit(!r && r.error().message() == "icc: cannot convert from this profile to sRGB" ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  // wait4 both reaps the child and fills in the resource usage of that one process.
  ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
  // The exit status means something only if the child ended by itself, so a crash by signal is
  // ruled out first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#if !defined(__SANITIZE_ADDRESS__)
  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  // The child starts out as a copy of this process, so the parent's own peak is subtracted. Linux
  // gives ru_maxrss in KiB, which makes 64 * 1024 stand for 64 MiB.
  EXPECT_LT(usage.ru_maxrss - self.ru_maxrss, 64 * 1024);
#endif
}

}  // namespace
}  // namespace tamrix::media::detail
