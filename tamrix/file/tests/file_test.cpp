// The file library: absolute names, existence, reading, creation, the in-memory overlay and
// unpacking.
#include "tamrix/file/file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tamrix/file/archive.hpp"
#include "tamrix/file/memory.hpp"

namespace fs = std::filesystem;
using tamrix::file::Bytes;

namespace {

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Compresses with zlib's deflate: windowBits 15 gives a zlib stream, 31 a gzip member.
Bytes deflateWith(std::string_view text, int windowBits) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound leaves enough room for the single Z_FINISH call below to reach Z_STREAM_END.
  Bytes out(deflateBound(&zs, uLong(text.size())) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = uInt(text.size());
  zs.next_out = out.data();
  zs.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  // The buffer was sized for the worst case. Tests index from the end to hit the trailer, so the
  // spare bytes must go.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

Bytes gz(std::string_view text) { return deflateWith(text, 31); }
Bytes zl(std::string_view text) { return deflateWith(text, 15); }

// Runs each test in a fresh temporary working directory.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    // The process id and test name keep test processes running side by side out of each other's
    // directories.
    dir_ = fs::temp_directory_path() / ("tamrix-file-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process id may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    dir_ = fs::current_path();  // the resolved name, as getcwd reports it
  }
  void TearDown() override {
    // Leaves the directory before deleting it, so that the process is not left with a removed
    // working directory.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // The temporary stream is destroyed at the end of the statement, so the content is flushed and
  // closed before the next line reads it.
  static void write(const fs::path& p, std::string_view content) { std::ofstream(p, std::ios::binary) << content; }
  fs::path old_, dir_;
};

TEST_F(FileTest, GetAbsFilename) {
  const std::string wd = dir_.string();
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a/../b.png", wd + "/b.png"},
      {"./x//y/.", wd + "/x/y"},
      {"", wd},
      {"../..", fs::path(wd).parent_path().parent_path().string()},
      {"/x//y", "/x//y"},
      {"/a/../b", "/a/../b"},
  };
  // Relative names are joined to the working directory and cleaned, while names starting with a
  // slash keep their double slashes and dots.
  for (const auto& c : cases) EXPECT_EQ(tamrix::file::GetAbsFilename(c.in), c.want) << c.in;

  // Without a working directory, relative names come back as given.
  fs::create_directory("gone");
  fs::current_path("gone");
  // Removing the directory the process stands in makes the lookup of the working directory fail.
  fs::remove(dir_ / "gone");
  EXPECT_EQ(tamrix::file::GetAbsFilename("a/../b.png"), "a/../b.png");
  EXPECT_EQ(tamrix::file::GetAbsFilename("/abs"), "/abs");
  fs::current_path(dir_);
}

TEST_F(FileTest, ExistsAndReadBytesOnDisk) {
  write("f.txt", "hello");
  fs::create_directory("d");
  fs::create_symlink("missing-target", "broken");
  EXPECT_TRUE(tamrix::file::Exists("f.txt"));
  EXPECT_TRUE(tamrix::file::Exists("d"));
  // The link itself exists, but Exists follows it to a target that does not.
  EXPECT_FALSE(tamrix::file::Exists("broken"));
  EXPECT_FALSE(tamrix::file::Exists("nope"));
  // GetAbsFilename turns the empty name into the working directory, which exists, yet Exists must
  // still say no.
  EXPECT_FALSE(tamrix::file::Exists(""));

  auto got = tamrix::file::ReadBytes("f.txt");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, bytesOf("hello"));

  // The comma operator makes sure the file is written before it is read.
  auto empty = (write("empty", ""), tamrix::file::ReadBytes("empty"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  auto dir = tamrix::file::ReadBytes("d");
  ASSERT_FALSE(dir);
  // The message carries the name as the caller gave it, not the absolute one.
  EXPECT_EQ(dir.error().message(), "read d: is a directory");
  auto missing = tamrix::file::ReadBytes("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "open nope: no such file or directory");

  // A NUL byte must not cut the name short onto another file.
  const std::string nul("f.txt\0.png", 10);
  // The explicit length of 10 counts 5 bytes of f.txt, the NUL and 4 bytes of .png; without it the
  // string would end at the NUL.
  EXPECT_FALSE(tamrix::file::Exists(nul));
  auto readNul = tamrix::file::ReadBytes(nul);
  ASSERT_FALSE(readNul);
  EXPECT_EQ(readNul.error().message(), "open " + nul + ": invalid argument");
  auto createNul = tamrix::file::Create("sub/" + nul);
  ASSERT_FALSE(createNul);
  EXPECT_EQ(createNul.error().message(), "open sub/" + nul + ": invalid argument");
  // The name must be refused before parent directories are made, or the failed call would leave
  // sub behind.
  EXPECT_FALSE(fs::exists("sub"));
  EXPECT_EQ(*tamrix::file::ReadBytes("f.txt"), bytesOf("hello"));
}

TEST_F(FileTest, ReadBytesOfAFileWithoutSize) {
  // /proc files report size 0 but have content.
  auto got = tamrix::file::ReadBytes("/proc/self/status");
  ASSERT_TRUE(got);
  // Taking the reported size of 0 at its word would give an empty result, so a known field name is
  // looked for.
  EXPECT_NE(std::string(got->begin(), got->end()).find("Name:"), std::string::npos);
}

TEST_F(FileTest, CreateMakesParentsAndTruncates) {
  // Permissions depend on the process's umask, so it is pinned here: 0666 without 022 gives the
  // 0644 expected for the file, and 0755 stays 0755 for the directories.
  const mode_t old = ::umask(022);
  {
    auto f = tamrix::file::Create("out/deep/x.jpg");
    ASSERT_TRUE(f) << f.error().message();
    ASSERT_TRUE(f->Write(bytesOf("0123456789")));
  }
  ::umask(old);
  EXPECT_EQ(fs::status("out").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status("out/deep").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status("out/deep/x.jpg").permissions(), fs::perms(0644));
  EXPECT_EQ(fs::file_size("out/deep/x.jpg"), 10u);

  auto again = tamrix::file::Create("out/deep/x.jpg");
  ASSERT_TRUE(again);
  // Checked before anything is written, so the zero can come only from the truncation on opening.
  EXPECT_EQ(fs::file_size("out/deep/x.jpg"), 0u);
  // Opened for reading and writing.
  ASSERT_TRUE(again->Write(bytesOf("ab")));
  // The write left the file offset at 2; without going back, the read would start at the end and
  // return 0.
  ASSERT_EQ(::lseek(again->fd(), 0, SEEK_SET), 0);
  std::uint8_t buf[4];
  auto n = again->Read(buf);
  ASSERT_TRUE(n);
  // The buffer has room for 4 bytes, but the file holds 2: a short count is a success.
  EXPECT_EQ(*n, 2u);
}

TEST_F(FileTest, CreateErrors) {
  auto bare = tamrix::file::Create("bare.txt");
  ASSERT_TRUE(bare);
  // A name without a slash has no parent to make, so the new file must be the directory's one
  // entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  write("plain", "x");
  // EnsureParentDir cannot make a directory below a regular file and ignores that; the error
  // surfaces when the file is opened.
  auto underFile = tamrix::file::Create("plain/sub/x.jpg");
  ASSERT_FALSE(underFile);
  EXPECT_EQ(underFile.error().message(), "open plain/sub/x.jpg: not a directory");

  auto noParents = tamrix::file::OpenTruncate("missing/x.png");
  ASSERT_FALSE(noParents);
  EXPECT_EQ(noParents.error().message(), "open missing/x.png: no such file or directory");
  EXPECT_FALSE(fs::exists("missing"));
}

TEST_F(FileTest, EnsureParentDir) {
  // The part after the last slash is taken as the file's name and is not made into a directory.
  tamrix::file::EnsureParentDir("a/b/c/file");
  EXPECT_TRUE(fs::is_directory("a/b/c"));
  tamrix::file::EnsureParentDir((dir_ / "abs//two/f").string());
  EXPECT_TRUE(fs::is_directory("abs/two"));
  tamrix::file::EnsureParentDir("/f");       // empty directory part: nothing to do
  tamrix::file::EnsureParentDir("nodir");    // no slash: nothing to do
  EXPECT_FALSE(fs::exists("nodir"));
}

// ReadBytesInto gives what ReadBytes gives, whatever room the buffer makes: here never more
// than asked, so a file that outgrows its first room (one without a size) grows it.
TEST_F(FileTest, ReadBytesIntoReadsAsReadBytes) {
  // The strictest buffer the interface allows: it gives exactly n bytes. Resizing the vector
  // preserves the bytes already read, as Room's contract demands.
  struct Exact final : tamrix::file::ReadBuffer {
    std::span<std::uint8_t> Room(std::size_t n, std::size_t kept) override {
      EXPECT_LE(kept, bytes.size());
      bytes.resize(n);
      return bytes;
    }
    Bytes bytes;
  };
  // 5003 bytes in total; the distinct ending shows up a lost or misplaced tail that a run of equal
  // letters would hide.
  write("f.txt", std::string(5000, 'x') + "end");
  fs::create_directory("d");
  tamrix::file::AddMemFile("mem.txt", gz("packed content"), true);
  // The first three names can be read, from disk, from a file without a size and from the overlay;
  // the last three must fail with the same messages as ReadBytes.
  const std::string names[] = {"f.txt", "/proc/self/status", "mem.txt", "d", "nope", std::string("f.txt\0.png", 10)};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Exact buf;
    auto len = tamrix::file::ReadBytesInto(name, buf);
    auto want = tamrix::file::ReadBytes(name);
    ASSERT_EQ(bool(len), bool(want));
    if (!want) {
      EXPECT_EQ(len.error().message(), want.error().message());
      continue;
    }
    // The last room may be larger than the content, so the returned length decides where the
    // content ends.
    buf.bytes.resize(*len);
    // The status of a running process can change between the two reads, so the contents are not
    // compared byte for byte.
    if (name.starts_with("/proc"))
      EXPECT_NE(std::string(buf.bytes.begin(), buf.bytes.end()).find("Name:"), std::string::npos);
    else EXPECT_EQ(buf.bytes, *want);
  }
  // The overlay belongs to the process, not to the test's directory, so entries would otherwise
  // outlive the test.
  EXPECT_TRUE(tamrix::file::RemoveMemFile("mem.txt"));
}

TEST_F(FileTest, OverlayComesBeforeTheDisk) {
  write("shadowed.txt", "disk");
  tamrix::file::AddMemFile("shadowed.txt", bytesOf("memory"));
  tamrix::file::AddMemFile("virtual/only.txt", gz("packed content"), true);

  EXPECT_TRUE(tamrix::file::Exists("virtual/only.txt"));
  // An absolute name is used as the key unchanged, so the extra dot misses the entry. The relative
  // name below is cleaned first and finds it.
  EXPECT_TRUE(tamrix::file::Exists((dir_ / "virtual/./only.txt").string()) == false)
      << "absolute names are not cleaned";
  EXPECT_TRUE(tamrix::file::Exists("virtual/../virtual/only.txt"));
  EXPECT_EQ(*tamrix::file::ReadBytes("shadowed.txt"), bytesOf("memory"));
  EXPECT_EQ(*tamrix::file::ReadBytes("virtual/only.txt"), bytesOf("packed content"));

  auto entry = tamrix::file::ReadFileFromMemory("virtual/only.txt");
  ASSERT_TRUE(entry);
  // AbsName is the key built from the working directory at the time of adding, while Name stays as
  // given.
  EXPECT_EQ(entry->AbsName, (dir_ / "virtual/only.txt").string());
  EXPECT_EQ(entry->Name, "virtual/only.txt");

  EXPECT_TRUE(tamrix::file::RemoveMemFile("shadowed.txt"));
  EXPECT_FALSE(tamrix::file::RemoveMemFile("shadowed.txt"));
  // Removing the entry uncovers the file on disk, which the overlay hid but did not change.
  EXPECT_EQ(*tamrix::file::ReadBytes("shadowed.txt"), bytesOf("disk"));
  EXPECT_TRUE(tamrix::file::RemoveMemFile("virtual/only.txt"));
  EXPECT_FALSE(tamrix::file::Exists("virtual/only.txt"));
}

TEST_F(FileTest, DamagedCompressedMemFileReadsEmpty) {
  Bytes damaged = gz("some content that will be damaged");
  // A gzip member ends in a 4-byte CRC and a 4-byte length, so the sixth byte from the end is the
  // third CRC byte. The text still unpacks in full and fails at the check.
  damaged[damaged.size() - 6] ^= 0xff;  // inside the CRC trailer
  tamrix::file::AddMemFile("damaged.gz", damaged, true);
  auto got = tamrix::file::ReadBytes("damaged.gz");
  // GetData turns the checksum error into empty content, so the read succeeds and the caller sees
  // no error.
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());

  tamrix::file::MemFile plain;
  plain.Data = bytesOf("not compressed");
  EXPECT_EQ(plain.GetData(), bytesOf("not compressed"));
  // With no data, GetData skips Decompress, which would report EOF for an empty gzip input.
  tamrix::file::MemFile emptyCompressed;
  emptyCompressed.Compressed = true;
  EXPECT_TRUE(emptyCompressed.GetData().empty());
  tamrix::file::RemoveMemFile("damaged.gz");
}

TEST_F(FileTest, OverlayIsSafeAcrossThreads) {
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      // Each thread has its own name, from a.thread to d.thread, so its checks hold however the
      // threads interleave, while all of them change the same tables.
      const std::string name = std::string(1, char('a' + t)) + ".thread";
      for (int i = 0; i < 500; ++i) {
        tamrix::file::AddMemFile(name, bytesOf("x"));
        EXPECT_TRUE(tamrix::file::Exists(name));
        EXPECT_TRUE(tamrix::file::RemoveMemFile(name));
      }
    });
  }
  for (auto& th : threads) th.join();
}

// Threads that look files up back to back, so that some reader always holds the overlay's
// lock, do not keep a thread that replaces and removes entries waiting: it gets its turn,
// and every lookup finds an entry of the name, old or new, never a torn one.
TEST_F(FileTest, ReplacingEntriesGetsItsTurnBetweenBusyReaders) {
  constexpr int kEntries = 2000;
  for (int i = 0; i < kEntries; ++i) tamrix::file::AddMemFile("/busy/" + std::to_string(i), bytesOf("old"));
  std::atomic<bool> stop{false};
  std::atomic<long> bad{0};
  std::vector<std::thread> readers;
  readers.reserve(8);
  for (int r = 0; r < 8; ++r) {
    readers.emplace_back([&, r] {
      // Steps of 7 share no factor with 2000, so a reader that runs long enough visits every entry
      // instead of circling among a few.
      for (int k = r; !stop; k += 7) {
        auto f = tamrix::file::ReadFileFromMemory("/busy/" + std::to_string(k % kEntries));
        // Both a missing entry and unexpected content count as bad. Replacing swaps the shared
        // pointer under the lock, so a reader still holding the old entry keeps it whole.
        bad += !f || (f->Data != bytesOf("old") && f->Data != bytesOf("new"));
      }
    });
  }
  // Again because 7 and 2000 share no factor, the 300 rounds hit 300 different entries: round 286
  // gives 2002 % 2000, entry 2. All names exist already, so entries are replaced and none is
  // added.
  for (int i = 0; i < 300; ++i) tamrix::file::AddMemFile("/busy/" + std::to_string(i * 7 % kEntries), bytesOf("new"));
  stop = true;
  // The readers capture locals of this test by reference, so they must be joined before it
  // returns.
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  // Each name can be removed once, which shows that replacing neither lost an entry nor disturbed
  // its key.
  for (int i = 0; i < kEntries; ++i) EXPECT_TRUE(tamrix::file::RemoveMemFile("/busy/" + std::to_string(i)));
  EXPECT_FALSE(tamrix::file::Exists("/busy/0"));
}

Bytes withTail(Bytes data, const Bytes& tail) {
  data.insert(data.end(), tail.begin(), tail.end());
  return data;
}

TEST(Decompress, Types) {
  // Equal letters pack so small that the output starts at 4096 bytes and must double five times,
  // to 131072, before 100000 fit.
  const std::string text(100000, 'q');
  // The error cases each stop at a different check. Four trailing bytes are too few for a 10-byte
  // gzip header, while twelve zeros are enough but lack the magic. The header 0x78 0xbb passes the
  // divisibility test and has the dictionary bit 0x20 set, so 2 bytes are a cut stream and 6 an
  // unsupported one.
  struct Case {
    std::string type;
    Bytes data;
    std::string wantError;  // empty: succeeds with `text`
  } cases[] = {
      {"gzip", gz(text), ""},
      {"GZIP", gz(text), ""},
      {"gz", gz(text), ""},
      {"Gz", gz(text), ""},
      {"", zl(text), ""},
      {"deflate", zl(text), ""},
      {"zlib", zl(text), ""},
      {"deflate", gz(text), "zlib: invalid header"},
      {"gzip", zl(text), "gzip: invalid header"},
      {"gzip", {}, "EOF"},
      {"", {}, "unexpected EOF"},
      {"gzip", withTail(gz(text), {0x1f, 0x8b, 8, 0}), "unexpected EOF"},  // a cut second member
      {"gzip", withTail(gz(text), Bytes(12, 0)), "gzip: invalid header"},
      {"", {0x78, 0xbb}, "unexpected EOF"},  // a preset dictionary whose checksum is missing
      {"", {0x78, 0xbb, 0, 0, 0, 1}, "zlib: invalid dictionary"},
  };
  for (const auto& c : cases) {
    auto got = tamrix::file::Decompress(c.data, c.type);
    if (c.wantError.empty()) {
      ASSERT_TRUE(got) << c.type << ": " << got.error().message();
      EXPECT_EQ(std::string(got->begin(), got->end()), text) << c.type;
    } else {
      ASSERT_FALSE(got) << c.type;
      EXPECT_EQ(got.error().message(), c.wantError) << c.type;
    }
  }
}

TEST(Decompress, DamagedStreams) {
  const std::string text = "The quick brown fox jumps over the lazy dog, again and again.";
  Bytes badCrc = gz(text);
  // The fifth byte from the end is the last of the CRC, so only the checksum is wrong and not the
  // length after it.
  badCrc[badCrc.size() - 5] ^= 1;
  Bytes badAdler = zl(text);
  // A zlib stream ends in its Adler-32 checksum, so changing the last byte leaves the compressed
  // data intact.
  badAdler.back() ^= 1;
  Bytes truncated = gz(text);
  truncated.resize(truncated.size() / 2);

  Bytes partial;
  auto r1 = tamrix::file::Decompress(badCrc, "gzip", &partial);
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error().message(), "gzip: invalid checksum");
  // The checksum comes after the data, so the whole text has been unpacked by the time it fails.
  EXPECT_EQ(std::string(partial.begin(), partial.end()), text);

  auto r2 = tamrix::file::Decompress(badAdler, "");
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().message(), "zlib: invalid checksum");

  // partial still holds the full text from the first call; the failure must replace it, or the
  // length check below would not hold.
  auto r3 = tamrix::file::Decompress(truncated, "gzip", &partial);
  ASSERT_FALSE(r3);
  EXPECT_EQ(r3.error().message(), "unexpected EOF");
  EXPECT_LT(partial.size(), text.size());
}

TEST(Decompress, ConcatenatedGzipMembers) {
  Bytes both = gz("first,");
  // Kept in a variable because begin and end must come from the same vector; two calls to gz would
  // give two.
  const Bytes second = gz("second");
  both.insert(both.end(), second.begin(), second.end());
  auto got = tamrix::file::Decompress(both, "gzip");
  ASSERT_TRUE(got) << got.error().message();
  // Nothing separates the members in the output: the 6 bytes of the first are followed directly by
  // those of the second.
  EXPECT_EQ(std::string(got->begin(), got->end()), "first,second");
}

}  // namespace
