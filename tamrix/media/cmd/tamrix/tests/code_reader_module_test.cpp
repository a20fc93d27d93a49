// The statically linked tool takes its code readers from a module beside it, loaded by the
// runs that read codes: the other runs work without the module, a decode run without it fails
// with the loader's reason, and with the module in place it reads the code.
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tamrix/media/cmd/tamrix/tests/cli_support.hpp"

namespace {

namespace fs = std::filesystem;
using tamrix::cli::testing::RunProgram;
using tamrix::cli::testing::ScratchDir;

TEST(CodeReaderModule, OnlyTheRunsThatReadCodesLoadIt) {
#ifndef TAMRIX_CODE_READER_MODULE
  GTEST_SKIP() << "this build's tool links the code readers itself";
#else
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  const fs::path built = TAMRIX_BIN;
  const fs::path tool = fs::path(dir.path()) / "bin" / "tamrix";
  fs::create_directories(tool.parent_path());
  fs::copy_file(built, tool);

  auto r = RunProgram(tool.string(), {"-data", "hello", "-o", "qr.png"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  r = RunProgram(tool.string(), {"-v"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;

  r = RunProgram(tool.string(), {"-decode", "qr.png"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, ::testing::StartsWith("tamrix: cannot load the code reader: "));
  EXPECT_THAT(r.err, ::testing::HasSubstr("tamrix-code-reader.so"));

  const fs::path module = tool.parent_path() / TAMRIX_CODE_READER_MODULE;
  fs::create_directories(module.parent_path());
  fs::copy_file(built.parent_path() / TAMRIX_CODE_READER_MODULE, module);
  r = RunProgram(tool.string(), {"-decode", "qr.png"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "📝 解码结果: hello\n");
#endif
}

}  // namespace
