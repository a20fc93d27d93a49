// Outside judges of our codes: zbarimg reads the QR codes and barcodes we make, and we read the
// codes made by qrencode and zint.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tamrix/media/barcode.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/qrcode.hpp"
#include "tamrix/media/tests/support/command.hpp"

namespace fs = std::filesystem;
using tamrix::media::Canvas;

namespace {

class CodesJudge : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp needs the name to end in six X characters and overwrites them in place, so the path
    // is built in a string that can be modified. Each test gets a directory of its own.
    std::string tmpl = (fs::temp_directory_path() / "tamrix-codes-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path file(const std::string& name) const { return dir_ / name; }

  // The text a command prints on standard output, with its exit status.
  static std::pair<std::string, int> run(const std::string& cmd) {
    // Error output is dropped, so a tool's warnings cannot mix with the text being compared.
    return tamrix::media::test::RunCommand(cmd + " 2>/dev/null");
  }

  // The one code zbarimg finds in the image, without the line feed it ends with.
  std::string zbar(const fs::path& png) {
    // With --raw, zbarimg prints the data without the symbol type in front. If it found a second
    // code, the extra line would stay in the result and fail the comparison.
    auto [out, status] = run("zbarimg -q --raw '" + png.string() + "'");
    EXPECT_EQ(status, 0) << png;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Nothing is appended, because a line feed would become part of the encoded data. The temporary
  // stream closes at the end of the statement, so the file is complete before a tool opens it.
  void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

  // What DecodeAll reads in an image file.
  std::string decodeFile(const fs::path& png) {
    auto c = tamrix::media::Load(png.string());
    // Failures come back as text in angle brackets, so they show up in the caller's comparison
    // together with the reason.
    if (!c) return "<load failed: " + c.error().message() + ">";
    auto text = tamrix::media::DecodeAll(*c);
    return text ? *text : "<" + text.error().message() + ">";
  }

  fs::path dir_;
};

TEST_F(CodesJudge, ZbarReadsOurQrCodes) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"HELLO", 256},
      {"0123456789012345678901234567890", -4},
      {"hello, world: lower case and Mixed 12345", -2},
      {"二维码测试，中文内容", 300},
      {std::string(1000, 'q'), -3},
      {std::string(181, 'a'), -3},
  };
  int i = 0;
  for (const auto& [text, size] : cases) {
    auto c = tamrix::media::GenerateQRCode(text, size);
    ASSERT_TRUE(c.has_value()) << text;
    // Files are numbered rather than named after the text, which may hold characters unfit for a
    // path or a shell command.
    const fs::path png = file("qr" + std::to_string(i++) + ".png");
    ASSERT_TRUE(tamrix::media::Save(*c, png.string()).has_value());
    EXPECT_EQ(zbar(png), text) << text.substr(0, 30);
  }
}

TEST_F(CodesJudge, ZbarReadsOurBarcodes) {
  const std::vector<std::string> texts = {"1234",
                                          "123",
                                          "Hello, World!",
                                          "abc123456def",
                                          "0123456789012345",
                                          "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
                                          std::string(80, 'w')};
  int i = 0;
  for (const auto& text : texts) {
    // Eighty letters need 82 * 11 + 13 = 915 modules, so the longest text still fits, with a
    // margin on both sides.
    auto c = tamrix::media::GenerateBarcode(text, 1400, 80);
    ASSERT_TRUE(c.has_value()) << text;
    const fs::path png = file("bar" + std::to_string(i++) + ".png");
    ASSERT_TRUE(tamrix::media::Save(*c, png.string()).has_value());
    EXPECT_EQ(zbar(png), text);
  }
}

TEST_F(CodesJudge, WeReadQrencodeCodes) {
  const std::vector<std::string> texts = {"HELLO qrencode", "0123456789", "lower case text", "二维码测试",
                                          std::string(500, 'z')};
  int i = 0;
  for (const auto& text : texts) {
    const fs::path in = file("in" + std::to_string(i) + ".txt"), png = file("qe" + std::to_string(i) + ".png");
    ++i;
    writeText(in, text);
    // The text reaches qrencode through a file, so it needs no shell quoting. A non-zero exit ends
    // the test before a missing image is read.
    ASSERT_EQ(run("qrencode -s 4 -o '" + png.string() + "' < '" + in.string() + "'").second, 0);
    EXPECT_EQ(decodeFile(png), text) << text.substr(0, 30);
  }
}

TEST_F(CodesJudge, WeReadZintBarcodes) {
  struct Case {
    int symbology;
    std::string data, want;
  };
  // The data leaves out the check digit where the symbology has one. UPC-A 01234567890 gains the
  // check digit 5 and then a leading zero, which makes the 13 digits 0012345678905.
  const std::vector<Case> cases = {
      {20, "zint Code 128", "zint Code 128"},
      {20, "1234567890", "1234567890"},
      {13, "590123412345", "5901234123457"},   // EAN-13, check digit added by zint
      {13, "9638507", "96385074"},             // EAN-8
      {34, "01234567890", "0012345678905"},    // UPC-A comes back as its EAN-13 text
      {37, "0123456", "01234565"},             // UPC-E
  };
  int i = 0;
  for (const auto& c : cases) {
    const fs::path in = file("z" + std::to_string(i) + ".txt"), png = file("z" + std::to_string(i) + ".png");
    ++i;
    writeText(in, c.data);
    // `second` is the exit status. The data goes in by file here too, and the number after -b
    // selects the symbology.
    ASSERT_EQ(run("zint --scale=2 -b " + std::to_string(c.symbology) + " -i '" + in.string() + "' -o '" + png.string() +
                  "'")
                  .second,
              0);
    EXPECT_EQ(decodeFile(png), c.want) << "symbology " << c.symbology;
  }
}

}  // namespace
