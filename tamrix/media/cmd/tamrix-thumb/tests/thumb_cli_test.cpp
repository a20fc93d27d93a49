// tamrix-thumb run as a user runs it: JSON lines, exit statuses, output names that never clobber
// one another or an input, outputs replaced whole, and the command line's refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/photo.hpp"

namespace {

namespace fs = std::filesystem;
namespace media = tamrix::media;

// What the shell command line prints on standard output, and its wait status.
std::pair<std::string, int> runCommand(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  // The -1 is not a normal exit to WIFEXITED, so thumb reports it as status -1.
  if (p == nullptr) return {out, -1};
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  return {out, ::pclose(p)};
}

// One finished run of the tool; status is the exit status, or -1 when the tool did not exit
// normally.
struct Ran {
  std::string out, err;
  int status;
};

// The command with `args` (already quoted as the shell needs), run in `dir`.
Ran thumb(const fs::path& dir, const std::string& args) {
  const fs::path err = dir / "stderr.txt";
  // The run starts inside dir, so tests can use short relative names and expect the same names in
  // the JSON. Standard error goes to a file to be checked apart from the JSON lines, which also
  // means the tool sees no terminal.
  const auto [out, st] =
      runCommand("cd '" + dir.string() + "' && " TAMRIX_THUMB_BIN " " + args + " 2>'" + err.string() + "'");
  std::ifstream e(err);
  std::stringstream text;
  text << e.rdbuf();
  // Removed so that the folder holds only the test's own files and the tool's outputs.
  fs::remove(err);
  return {out, text.str(), WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Each test gets a fresh folder with one landscape JPEG in a and one portrait PNG in b. Both have
// the stem "photo", so outputs sent to one place clash.
class ThumbCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/tamrix-thumb-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "a");
    fs::create_directories(dir_ / "b");
    write("a/photo.jpg", 400, 300, "#204060");
    write("b/photo.png", 300, 400, "#602040");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, int w, int h, const char* colour) {
    const media::Canvas c = media::New(w, h, colour);
    ASSERT_TRUE(media::Save(c, (dir_ / name).string()).has_value());
  }
  media::Canvas load(const std::string& name) {
    auto c = media::Load((dir_ / name).string());
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns a canvas. The substitute canvas lets the caller's size check fail
    // normally.
    EXPECT_TRUE(c.has_value()) << name;
    return c ? std::move(*c) : media::New(0, 0);
  }
  // Files in the folder whose names show a temporary output.
  std::vector<std::string> leftovers() {
    // ".tmp-" is the part of the name that replaceFile puts in each temporary file; if that
    // changes, this search must change too, or it will find nothing and pass.
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      if (e.path().filename().string().find(".tmp-") != std::string::npos) out.push_back(e.path().string());
    return out;
  }
  fs::path dir_;
};

TEST_F(ThumbCli, WritesOneLinePerInputAndFailsTheRunForOneBadInput) {
  // The missing file stands between two good ones to show that the run goes on after an error.
  // With the default single job the lines keep the order of the inputs, so they can be checked by
  // index.
  const Ran r = thumb(dir_, "-s 100x100 a/photo.jpg missing.jpg b/photo.png");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");  // no progress line: standard error is no terminal
  const auto l = lines(r.out);
  ASSERT_EQ(l.size(), 3u) << r.out;
  // 400 x 300 scaled to fit 100 x 100 is 100 x 75; the portrait input below gives 75 x 100.
  EXPECT_EQ(
      l[0],
      R"({"file":"a/photo.jpg","out":"a/photo_thumb.jpg","width":100,"height":75,"orientation":1,"profile":null})");
  EXPECT_EQ(l[1], R"({"file":"missing.jpg","error":"file not found: missing.jpg","code":"not found"})");
  EXPECT_EQ(
      l[2],
      R"({"file":"b/photo.png","out":"b/photo_thumb.jpg","width":75,"height":100,"orientation":1,"profile":null})");
  EXPECT_EQ(load("a/photo_thumb.jpg").Width(), 100);
  // "-s 50" means a 50 x 50 box, and --crop fills it exactly, where a plain fit would give 50 x 38
  // or so.
  EXPECT_EQ(thumb(dir_, "-s 50 --crop -f png a/photo.jpg").status, 0);
  const media::Canvas cropped = load("a/photo_thumb.png");
  EXPECT_EQ(cropped.Width(), 50);
  EXPECT_EQ(cropped.Height(), 50);
}

TEST_F(ThumbCli, ReportsTheOrientationAndProfileFoundAndCanEmbedSrgb) {
  // A 40x20 JPEG carrying the sRGB profile, stored turned: EXIF orientation 6 (big-endian IFD0).
  media::PhotoEncodeOptions o;
  // The input needs an embedded profile, because the tool reports null for a photo without one.
  o.EmbedSrgb = true;
  auto jpeg = media::EncodePhoto(media::New(40, 20, "#808080"), o);
  ASSERT_TRUE(jpeg.has_value());
  const std::vector<std::uint8_t> exif = {0xFF, 0xE1, 0, 34,   'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
                                          0,    1,    1, 0x12, 0,   3,   0,   0,   0, 1, 0,   6,   0, 0,  0, 0, 0, 0};
  // A JPEG starts with a two-byte marker that must stay first, so the EXIF segment goes in right
  // after it.
  jpeg->insert(jpeg->begin() + 2, exif.begin(), exif.end());
  {
    // The block closes the stream, so the bytes are on disk before the tool opens the file.
    std::ofstream f(dir_ / "turned.jpg", std::ios::binary);
    f.write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
  }
  const Ran r = thumb(dir_, "-s 20 --srgb -f png turned.jpg");
  EXPECT_EQ(r.status, 0) << r.err;
  // Orientation 6 is a quarter turn, so the stored 40 x 20 becomes 20 x 40 upright, and fitting
  // that into 20 x 20 gives 10 x 20.
  EXPECT_EQ(r.out, R"({"file":"turned.jpg","out":"turned_thumb.png","width":10,"height":20,"orientation":6,)"
                   R"("profile":"sRGB built-in"})"
                   "\n");
  // Reads the file itself, so the test does not rest on what the JSON line claims about it.
  auto back = media::OpenPhoto((dir_ / "turned_thumb.png").string());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Profile, "sRGB built-in");
  EXPECT_EQ(back->Picture.Width(), 10);
}

TEST_F(ThumbCli, OutputNamesNeverClobberEachOtherOrAnInput) {
  // Has the name that the last case would give its own output, so that case has to move aside to
  // photo-2.png.
  write("a/photo.png", 40, 40, "#ff0000");
  struct Case {
    const char* args;
    std::vector<std::string> outs;
  };
  // The cases share one folder, and outputs of earlier ones stay there. That does not shift the
  // numbers, since only names from the current run count as taken.
  const Case cases[] = {
      // the same name from two folders into one
      {"-o out/ a/photo.jpg b/photo.png", {"out/photo.jpg", "out/photo-2.jpg"}},
      // a pattern
      {"-o 'small-%s' a/photo.jpg b/photo.png", {"small-photo.jpg", "small-photo-2.jpg"}},
      // one name for every input
      {"-o one.png -f png a/photo.jpg b/photo.png", {"one.png", "one-2.png"}},
      // into the inputs' own folder in their own format: the input keeps its name and bytes
      {"-o a -f png a/photo.png", {"a/photo-2.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Ran r = thumb(dir_, std::string("-s 20x20 ") + c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto l = lines(r.out);
    ASSERT_EQ(l.size(), c.outs.size());
    for (std::size_t i = 0; i < l.size(); ++i) {
      EXPECT_NE(l[i].find("\"out\":\"" + c.outs[i] + "\""), std::string::npos) << l[i];
      EXPECT_TRUE(fs::exists(dir_ / c.outs[i]));
    }
  }
  // The input was 40 wide and its thumbnail is 20, so an overwritten input would show here.
  EXPECT_EQ(load("a/photo.png").Width(), 40);
}

TEST_F(ThumbCli, ReplacesAnExistingOutputWholeAndLeavesNoTemporaryFile) {
  ASSERT_EQ(thumb(dir_, "-s 64 -o t.jpg a/photo.jpg").status, 0);
  const auto first = fs::file_size(dir_ / "t.jpg");
  // The second run gets t.jpg again, not t-2.jpg, because a file left by an earlier run is not a
  // taken name.
  ASSERT_EQ(thumb(dir_, "-s 16 -o t.jpg a/photo.jpg").status, 0);
  EXPECT_EQ(load("t.jpg").Width(), 16);
  EXPECT_NE(fs::file_size(dir_ / "t.jpg"), first);
  // An output that cannot take the place of what is there (a folder): an error, and nothing left.
  fs::create_directories(dir_ / "taken" / "photo.jpg" / "inside");
  // taken/photo.jpg is a folder, so the rename onto it fails after the temporary file has been
  // written. The check for leftovers below therefore covers the cleanup after a failed rename.
  const Ran r = thumb(dir_, "-s 16 -o 'taken/%s.jpg' a/photo.jpg");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(R"("code":"io")"), std::string::npos) << r.out;
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ThumbCli, ManyJobsGiveEveryLineWhole) {
  std::string files;
  for (int i = 0; i < 12; ++i) {
    write("b/p" + std::to_string(i) + ".png", 200 + i, 100, "#336699");
    files += " b/p" + std::to_string(i) + ".png";
  }
  // Each name in files starts with a space, which separates the first one from "out/".
  const Ran r = thumb(dir_, "-j 4 -s 32 -o out/" + files);
  EXPECT_EQ(r.status, 0);
  const auto l = lines(r.out);
  ASSERT_EQ(l.size(), 12u);
  std::set<std::string> seen;
  // Four jobs finish in no fixed order, so each line is checked by its start and end, which
  // mixed-up writes would break. The set holds the text up to the first comma, the file field, so
  // 12 entries mean each input was reported once.
  for (const std::string& line : l) {
    EXPECT_TRUE(line.starts_with(R"({"file":"b/p)") && line.ends_with(R"("profile":null})")) << line;
    seen.insert(line.substr(0, line.find(',')));
  }
  EXPECT_EQ(seen.size(), 12u);
}

// WebP and AVIF outputs are read back by libwebp's and libavif's own decoders, and taken as
// inputs in turn.
TEST_F(ThumbCli, WritesWebPAndAvifThatTheirReferenceDecodersRead) {
  struct Case {
    const char* format;
    const char* out;
    const char* judge;
  };
  // dwebp and avifdec are separate programs that the shell must be able to find. Each turns the
  // output into a PNG that load can measure.
  for (const Case c : {Case{"webp", "a/photo.webp", "dwebp -quiet a/photo.webp -o judged.png"},
                       Case{"avif", "a/photo.avif", "avifdec a/photo.avif judged.png"}}) {
    SCOPED_TRACE(c.format);
    const Ran r = thumb(dir_, std::string("-s 80x60 -f ") + c.format + " -o a/ a/photo.jpg");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("\"out\":\"a/photo.") + c.format + "\""), std::string::npos) << r.out;
    const auto [judged, status] = runCommand("cd '" + dir_.string() + "' && " + c.judge);
    ASSERT_EQ(status, 0) << judged;
    EXPECT_EQ(load("judged.png").Width(), 80);
    // There is no -f here, so the output is a JPEG although its name ends in .png: a given suffix
    // is kept and does not choose the format.
    const Ran again = thumb(dir_, std::string("-s 40x30 -o b/small.png ") + c.out);
    EXPECT_EQ(again.status, 0) << again.err << again.out;
    EXPECT_EQ(load("b/small.png").Width(), 40);
  }
}

TEST_F(ThumbCli, RefusesWrongCommandLinesWithStatus2) {
  // The empty string is a run without files, and the last entry is an option without its value.
  // "100x" is a valid size alone but leaves a side open, which --crop refuses.
  for (const char* args :
       {"", "-s 0x0 a/photo.jpg", "-s 10xq a/photo.jpg", "-q 0 a/photo.jpg", "-j 0 a/photo.jpg", "-f gif a/photo.jpg",
        "-f bmp a/photo.jpg", "--crop -s 100x a/photo.jpg", "-x a/photo.jpg", "-s"}) {
    SCOPED_TRACE(args);
    const Ran r = thumb(dir_, args);
    EXPECT_EQ(r.status, 2);
    // An empty standard output shows that the refusal came before any input was handled, even
    // where a good file was named.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("tamrix-thumb: ")) << r.err;
  }
  const Ran help = thumb(dir_, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Exit status: 0 when every FILE got its thumbnail"), std::string::npos);
}

}  // namespace
