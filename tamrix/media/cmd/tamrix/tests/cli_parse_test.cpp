// End-to-end tests of the tool's command line: usage, version, help and every rejected option.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tamrix/media/cmd/tamrix/tests/cli_support.hpp"
#include "tamrix/media/cmd/tamrix/tests/expected_usage.hpp"

namespace tamrix::cli::testing {
namespace {

// Starts the built tool with many argument lists and checks how it reads options, without giving
// it a real image. Three results are told apart: the version on standard output, the usage text on
// standard error with status 0, and a one-line complaint followed by the usage with status 2. The
// child runs in a scratch directory that starts empty, so several tests can finish by checking
// that it still is.
class CommandLine : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args) { return RunProgram(TAMRIX_BIN, args, dir_.path()); }
  bool dirEmpty() const { return std::filesystem::is_empty(dir_.path()); }
  // Runs the tool and expects the usage text alone on standard error, and success.
  void expectUsage(const std::vector<std::string>& args) {
    // An empty list has no args[0] to name in a failure message, so it gets a label of its own.
    std::string label = args.empty() ? "(no arguments)" : args[0];
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << label;
    EXPECT_EQ(r.out, "") << label;
    // An exact match, so a stray warning before or after the usage text also fails.
    EXPECT_EQ(r.err, kUsage) << label;
  }

  ScratchDir dir_;
};

TEST_F(CommandLine, NoArgumentsPrintsUsage) { expectUsage({}); }

// Help is answered even with a value attached, as in -help=x, and even after other options have
// been read. The last case also names an output, which must not be created.
TEST_F(CommandLine, HelpNamesPrintUsageAndSucceed) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"-help"}, {"--h"}, {"--help"}, {"-help=x"}, {"-o", "x.png", "-h", "file.png"}}) {
    expectUsage(args);
  }
  EXPECT_TRUE(dirEmpty());
}

// The version is printed whatever mode the other options would have chosen, and before any file is
// opened: missing.png and clip.mp4 do not exist here, yet the runs succeed with nothing on
// standard error.
TEST_F(CommandLine, VersionWinsOverEverythingElse) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-v"},
                                             {"--v"},
                                             {"-v=true"},
                                             {"-o", "x.png", "-v", "-grayscale", "missing.png"},
                                             {"-data", "hello", "-v"},
                                             {"-width", "200", "-v", "-type", "video", "clip.mp4"}}) {
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out, "tamrix version 1.0.0\n") << args[0];
    EXPECT_EQ(r.err, "") << args[0];
  }
  EXPECT_TRUE(dirEmpty());
}

// Reading of options stops at the first positional argument, so -v here is just an unused extra
// and the tool tries to load the image.
TEST_F(CommandLine, VersionAfterTheFileIsNotRead) {
  RunResult r = run({"missing.png", "-v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // rfind with position 0 can match only at the very start, so this is a prefix test. The reason
  // that follows the prefix is left open.
  EXPECT_NE(r.err.rfind("❌ 错误: 无法加载图像 'missing.png': ", 0), std::string::npos) << r.err;
}

// "-v=false" sets the version option to false, so it counts as an option but asks for nothing.
// "--" only ends the options, and nothing follows it.
TEST_F(CommandLine, OptionsWithoutAModePrintUsage) {
  // An option was given but neither -o nor a positive -width: no captcha, just the usage.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-len", "6"}, {"-v=false"}, {"-width", "0"}, {"-width", "-5", "-height", "10"}, {"--"}}) {
    expectUsage(args);
  }
  EXPECT_TRUE(dirEmpty());
}

TEST_F(CommandLine, RejectedOptionsPrintTheLineThenUsageAndExitTwo) {
  // The message names the option with one dash even when two were typed. "08" fails because a
  // leading zero selects octal, which has no digit 8. 9223372036854775808 is one more than a
  // signed 64-bit integer holds, and 1e400 is beyond the range of a double. In "-grayscale
  // -resize" the boolean takes no value from the next argument, so it is -resize that lacks one.
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"-nope", "photo.png"}, "flag provided but not defined: -nope"},
      {{"--qrcode", "--data", "x"}, "flag provided but not defined: -qrcode"},
      {{"--captcha", "-o", "c.png"}, "flag provided but not defined: -captcha"},
      {{"-x=1"}, "flag provided but not defined: -x"},
      {{"-o"}, "flag needs an argument: -o"},
      {{"-grayscale", "-resize"}, "flag needs an argument: -resize"},
      {{"-size", "abc"}, "invalid value \"abc\" for flag -size: parse error"},
      {{"-size=1.5"}, "invalid value \"1.5\" for flag -size: parse error"},
      {{"-width", "08"}, "invalid value \"08\" for flag -width: parse error"},
      {{"-len", "9223372036854775808"}, "invalid value \"9223372036854775808\" for flag -len: value out of range"},
      {{"-blur", "1e400"}, "invalid value \"1e400\" for flag -blur: value out of range"},
      {{"-rotate", "ninety"}, "invalid value \"ninety\" for flag -rotate: parse error"},
      {{"-time="}, "invalid value \"\" for flag -time: parse error"},
      {{"-height", "八百"}, "invalid value \"八百\" for flag -height: parse error"},
      {{"-width", "1\n2"}, "invalid value \"1\\n2\" for flag -width: parse error"},
      {{"-grayscale=yes"}, "invalid boolean value \"yes\" for -grayscale: parse error"},
      {{"-decode="}, "invalid boolean value \"\" for -decode: parse error"},
      {{"---v"}, "bad flag syntax: ---v"},
      {{"-=v"}, "bad flag syntax: -=v"},
      {{"--=x", "file.png"}, "bad flag syntax: --=x"},
  };
  for (const auto& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    // One complaint and then the usage: parsing ends at the first bad option. The line break
    // inside a value is shown escaped, which keeps the complaint on a single line.
    EXPECT_EQ(r.err, c.line + "\n" + kUsage) << c.args[0];
  }
  EXPECT_TRUE(dirEmpty());
}

// Integers may be hex, octal or binary and may carry a sign: 0x10 is 16, 0o17 is 15, 0b101 is 5
// and -017 is -15. An empty -o or -data chooses no mode. In "-resize -v" the second word is the
// value of -resize, so no version is printed.
TEST_F(CommandLine, AcceptedValueForms) {
  // Every value form that the parser accepts leads to the usage text here (no mode is chosen),
  // never to a rejection.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-len", "0x10"},
                                             {"--len=0o17"},
                                             {"-len", "0b101"},
                                             {"-len", "+7"},
                                             {"-height", "-017"},
                                             {"-time", "1e3"},
                                             {"-time=.5"},
                                             {"-blur", "-2.5E-1"},
                                             {"-rotate=inf"},
                                             {"-rotate", "NaN"},
                                             {"-grayscale=t", "-decode=FALSE", "-inspect=1"},
                                             {"-o=", "-data="},
                                             {"-resize", "-v"}}) {
    RunResult r = run(args);
    // The usage text is long, so only the first 80 bytes go into the failure message, enough to
    // show a rejection line.
    EXPECT_EQ(r.status, 0) << args[0] << " " << r.err.substr(0, 80);
    EXPECT_EQ(r.err, kUsage) << args[0];
  }
}

}  // namespace
}  // namespace tamrix::cli::testing
