// tamrix: the command-line front end. Parses the options, runs exactly one mode (image,
// preview, video frame, code generation, captcha), or prints the version or the usage text,
// and ends with status 0 (done), 1 (a reported failure) or 2 (a rejected option).
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <utf8proc.h>

#include "tamrix/encoding/int_encoder.hpp"
#include "tamrix/media/barcode.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/captcha.hpp"
#include "tamrix/media/cmd/tamrix/flags.hpp"
#include "tamrix/media/color.hpp"
#include "tamrix/media/context.hpp"
#include "tamrix/media/effect.hpp"
#include "tamrix/media/hash.hpp"
#include "tamrix/media/inspect.hpp"
#include "tamrix/media/interrupt.hpp"
#include "tamrix/media/pipeline.hpp"
#include "tamrix/media/preview.hpp"
#include "tamrix/media/qrcode.hpp"
#include "tamrix/media/video_ffmpeg.hpp"
#include "tamrix/safe/detail/key.hpp"

namespace tamrix::cli {
namespace {

// The small libraries set up their process-wide state (the per-process key, the two integer
// encoders) while the program starts; referring to them here makes sure they are linked in.
[[gnu::used]] const void* const kStartupState[] = {
    reinterpret_cast<const void*>(&safe::detail::chachaGlobalKey),
    reinterpret_cast<const void*>(&encoding::DefaultIntEncoder),
};

constexpr std::string_view kVersion = "1.0.0";

// Limits on what the tool asks the media library to allocate: every side at most the drawing
// context's limit, every image at most the pixel limit that loading applies too (2^27 pixels,
// 512 MB of RGBA).
constexpr std::int64_t kMaxSide = media::Context::kMaxSide;
constexpr std::int64_t kMaxPixels = media::kDefaultMaxPixels;
// The largest QR code has 185 modules a side with its quiet zone; 54 pixels a module keep it
// within 10000 pixels a side.
constexpr std::int64_t kMaxQRSide = 10'000;
constexpr std::int64_t kMaxQRModulePixels = 54;
constexpr double kMaxBlurSigma = 1000;
constexpr std::int64_t kMaxCaptchaLen = 1000;

// The option holders; only the parser writes them.
struct Options {
  std::string outFile;
  bool inspect = false;
  bool version = false;
  std::string dataStr;
  std::int64_t size = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string resizeStr;
  double blur = 0;
  bool grayscale = false;
  double rotate = 0;
  double brightness = 0;
  double contrast = 0;
  std::string previewType;
  std::int64_t captchaLen = 0;
  double vtime = 0;
  bool decode = false;
};

// Thrown to end the process with a status once the message is out; caught only in main.
struct ExitRequest {
  int status;
};

void declareOptions(FlagSet& fs, Options& o) {
  fs.String(&o.outFile, "o", "", "输出文件路径 (如: out.png, out.webp)");
  fs.Bool(&o.inspect, "inspect", false, "查看图像详细元数据 (默认行为)");
  fs.Bool(&o.version, "v", false, "显示版本信息");
  fs.String(&o.dataStr, "data", "", "生成二维码/条码的内容");
  fs.Int(&o.size, "size", 256, "生成的二维码尺寸 (正方形)");
  fs.Int(&o.width, "width", 0, "宽度 (针对预览、条码、验证码、缩放)");
  fs.Int(&o.height, "height", 0, "高度 (针对预览、条码、验证码、缩放)");
  fs.String(&o.resizeStr, "resize", "", "缩放尺寸 (格式: 800x600)");
  fs.Float(&o.blur, "blur", 0, "模糊程度 (sigma)");
  fs.Bool(&o.grayscale, "grayscale", false, "转为灰度图");
  fs.Float(&o.rotate, "rotate", 0, "顺时针旋转角度");
  fs.Float(&o.brightness, "brightness", 0, "亮度调整 (-100 到 100)");
  fs.Float(&o.contrast, "contrast", 0, "对比度调整 (-100 到 100)");
  fs.String(&o.previewType, "type", "", "预览类型: image, video, audio (自动识别后缀)");
  fs.Int(&o.captchaLen, "len", 4, "验证码长度");
  fs.Float(&o.vtime, "time", 0, "提取视频帧的时间点 (秒)");
}

void printUsage(const FlagSet& fs) {
  std::string text;
  text += fmt::format("👁\uFE0F  Tamrix CLI (tamrix) - 全能图像与媒体处理工具 v{}\n\n", kVersion);
  text += "用法:\n";
  text += "  tamrix [flags] [file]           # 处理已有文件\n";
  text += "  tamrix --qrcode --data \"...\"      # 生成二维码\n";
  text += "  tamrix --captcha -o c.png       # 生成验证码\n\n";
  text += "常见示例:\n";
  text += "  tamrix photo.jpg                # 查看图片信息及主色调\n";
  text += "  tamrix code.png --decode        # 识别二维码/条码\n";
  text += "  tamrix in.png -o out.png --blur 2 --grayscale  # 批量图像处理\n";
  text += "  tamrix video.mp4 --type video -o p.webp        # 生成视频动态预览\n";
  text += "  tamrix video.mp4 --time 10.5 -o frame.jpg      # 提取视频指定时间帧\n\n";
  text += "参数详解:\n";
  text += fs.Defaults();
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// Prints "❌ 错误: <message>" to standard error and ends the process with status 1.
template <typename... Args>
[[noreturn]] void fail(fmt::format_string<Args...> format, Args&&... args) {
  std::string line = "❌ 错误: " + fmt::format(format, std::forward<Args>(args)...) + "\n";
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  throw ExitRequest{1};
}

void out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// `s` with every character replaced by its simple Unicode lower case ("İ" becomes "i", as
// "I" does); bytes that are not valid UTF-8 stay as they are.
std::string lowerCase(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp = -1;
    utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                          utf8proc_ssize_t(s.size() - i), &cp);
    if (n <= 0) {
      r += s[i++];
      continue;
    }
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t len = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    r.append(reinterpret_cast<const char*>(buf), std::size_t(len));
    i += std::size_t(n);
  }
  return r;
}

// Reads a -resize text "<w>x<h>" (any case). Each piece is a whole decimal number with an
// optional sign; a piece that is none counts as 0 and one beyond the 64-bit range as the
// nearest end of the range. True only for exactly two pieces that are both above 0.
bool resizeSize(std::string_view resize, std::int64_t& w, std::int64_t& h) {
  std::string text = lowerCase(resize);
  std::size_t x = text.find('x');
  if (x == std::string::npos || text.find('x', x + 1) != std::string::npos) return false;
  auto piece = [](std::string_view p) {
    IntValue v = ParseInt(p, 10);
    return v.status == NumStatus::Syntax ? 0 : v.value;
  };
  w = piece(std::string_view(text).substr(0, x));
  h = piece(std::string_view(text).substr(x + 1));
  return w > 0 && h > 0;
}

std::string floatText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  return fmt::format("{}", v);
}

// Refuses sizes the tool will not allocate. Non-positive sides are left to the operation
// (each has its own meaning for them) as long as they fit the drawing context's range.
bool sizeAllowed(std::int64_t w, std::int64_t h) {
  return !(w > kMaxSide || h > kMaxSide || w < -kMaxSide || h < -kMaxSide || (w > 0 && h > 0 && w * h > kMaxPixels));
}
std::string sizeRefusal(std::int64_t w, std::int64_t h) {
  return fmt::format("图像尺寸过大: {}x{} (每边最多 {} 像素, 总共最多 {} 像素)", w, h, kMaxSide, kMaxPixels);
}
void checkImageSize(std::int64_t w, std::int64_t h) {
  if (!sizeAllowed(w, h)) fail("{}", sizeRefusal(w, h));
}

// The refusal of a value that must be finite, when it is not.
std::optional<std::string> finiteRefusal(double v, std::string_view what, std::string_view flag) {
  if (std::isfinite(v)) return std::nullopt;
  return fmt::format("无效的{} (-{}): {} (必须是有限数)", what, flag, floatText(v));
}

class App {
 public:
  explicit App(const Options& o) : o_(o) {}

  void save(const media::Canvas& c) {
    std::string path = o_.outFile.empty() ? "out.png" : o_.outFile;
    if (auto r = media::Save(c, path); !r) fail("保存失败: {}", r.error().message());
    out(fmt::format("✨ 成功保存至: {}\n", path));
  }

  // True when the image mode would only print the inspection: nothing to decode, apply or save.
  bool inspectOnly(bool doDecode) const {
    std::int64_t rw = 0, rh = 0;
    if (doDecode || !o_.outFile.empty() || o_.grayscale) return false;
    if (!o_.resizeStr.empty() && resizeSize(o_.resizeStr, rw, rh)) return false;
    return std::isfinite(o_.blur) && !(o_.blur > 0) && o_.rotate == 0 && o_.brightness == 0 && o_.contrast == 0;
  }

  // The message refusing the image mode's values, from the first check that fails, or none:
  // the resize within the size limits, a finite blur up to its limit, and the rotation, the
  // brightness and the contrast finite.
  std::optional<std::string> refusal() const {
    std::int64_t rw = 0, rh = 0;
    if (!o_.resizeStr.empty() && resizeSize(o_.resizeStr, rw, rh) && !sizeAllowed(rw, rh)) return sizeRefusal(rw, rh);
    if (auto r = finiteRefusal(o_.blur, "模糊程度", "blur")) return r;
    if (o_.blur > kMaxBlurSigma) {
      return fmt::format("模糊程度过大 (-blur): {} (最大 {})", floatText(o_.blur), kMaxBlurSigma);
    }
    if (auto r = finiteRefusal(o_.rotate, "旋转角度", "rotate")) return r;
    if (auto r = finiteRefusal(o_.brightness, "亮度调整", "brightness")) return r;
    return finiteRefusal(o_.contrast, "对比度调整", "contrast");
  }

  // The image mode's steps, for values refusal() lets through.
  media::FileSteps fileSteps() const {
    media::FileSteps steps{.Blur = o_.blur, .Rotate = o_.rotate, .Pixels = {o_.grayscale, o_.brightness, o_.contrast}};
    std::int64_t rw = 0, rh = 0;
    if (!o_.resizeStr.empty() && resizeSize(o_.resizeStr, rw, rh)) {
      steps.Size = media::Sizing::kResize;
      steps.Width = int(rw);
      steps.Height = int(rh);
    }
    return steps;
  }

  void printInspection(const std::string& src, const media::Inspection& info) {
    std::string text = fmt::format("🔍 图像详情: {}\n", src);
    text += fmt::format("  尺寸: {}x{}\n", info.Width, info.Height);
    text += fmt::format("  指纹 (PHash): {:016X}\n", info.Fingerprint);
    text += "  主要颜色 (调色板):\n";
    for (const auto& entry : info.Palette) text += fmt::format("    - {} ({})\n", entry.Hex, entry.Count);
    out(text);
  }

  void runImageProcess(const std::string& src, bool doDecode) {
    // The inspection reads the image a band of rows at a time instead of loading it.
    if (inspectOnly(doDecode)) {
      auto info = media::Inspect(src);
      if (!info) fail("无法加载图像 '{}': {}", src, info.error().message());
      printInspection(src, *info);
      return;
    }
    // With an output path and values the checks let through, the steps run a band of rows at a
    // time where they can.
    const std::optional<std::string> refused = refusal();
    if (!doDecode && !o_.outFile.empty() && !refused) {
      const media::StepsResult r = media::ApplyFileSteps(src, o_.outFile, fileSteps());
      if (r.outcome == media::StepsOutcome::kLoadFailed) fail("无法加载图像 '{}': {}", src, r.error.message());
      if (r.outcome == media::StepsOutcome::kSaveFailed) fail("保存失败: {}", r.error.message());
      out(fmt::format("✨ 成功保存至: {}\n", o_.outFile));
      return;
    }
    auto loaded = media::Load(src);
    if (!loaded) fail("无法加载图像 '{}': {}", src, loaded.error().message());
    media::Canvas& c = *loaded;

    if (doDecode) {
      auto text = media::DecodeAll(c);
      if (!text) fail("解码失败: {}", text.error().message());
      out(fmt::format("📝 解码结果: {}\n", *text));
      return;
    }

    // Unusable values are refused once the image is loaded, before any work is done.
    if (refused) fail("{}", *refused);
    // Left: steps without an output path (the inspection alone was done above), which are made
    // as asked and then refused.
    media::ApplySteps(c, fileSteps());
    fail("已应用处理，但未指定输出路径 (-o)");
  }

  void runPreview(const std::string& src) {
    if (o_.outFile.empty()) fail("预览生成必须指定输出路径 (-o)");
    std::int64_t w = o_.width == 0 ? 320 : o_.width;
    std::int64_t h = o_.height == 0 ? 180 : o_.height;
    std::string kind = lowerCase(o_.previewType);
    Result<void> r;
    if (kind == "audio") {
      r = media::GenerateAudioPreview(src, o_.outFile);
    } else if (kind == "image") {
      checkImageSize(w, h);
      r = media::GenerateImagePreview(src, o_.outFile, int(w), int(h));
    } else if (kind == "video") {
      checkImageSize(w, h);
      r = media::GenerateVideoPreview(src, o_.outFile, int(w), int(h));
    } else {
      fail("未知的预览类型: {} (可选: image, video, audio)", o_.previewType);
    }
    if (!r) fail("生成预览失败: {}", r.error().message());
    out(fmt::format("✅ 预览已生成: {}\n", o_.outFile));
  }

  void runVideoExtract(const std::string& src) {
    auto ffmpeg = media::EnsureFFmpeg();
    if (!ffmpeg) fail("初始化视频工具失败: {}", ffmpeg.error().message());
    media::Video video{*ffmpeg};
    auto frame = video.ExtractFrame(src, o_.vtime);
    if (!frame) fail("提取视频帧失败: {}", frame.error().message());
    save(*frame);
  }

  void runGenerate() {
    if (o_.width > 0 && o_.height > 0) {
      checkImageSize(o_.width, o_.height);
      auto code = media::GenerateBarcode(o_.dataStr, int(o_.width), int(o_.height));
      if (!code) fail("生成条码失败: {}", code.error().message());
      save(*code);
      return;
    }
    if (o_.size > kMaxQRSide || o_.size < -kMaxQRModulePixels) {
      fail("二维码尺寸超出范围: {} (最大 {} 像素; 负值为每模块像素数, 最小 -{})", o_.size, kMaxQRSide,
           kMaxQRModulePixels);
    }
    auto code = media::GenerateQRCode(o_.dataStr, int(o_.size));
    if (!code) fail("生成二维码失败: {}", code.error().message());
    save(*code);
  }

  void runCaptcha() {
    // The size shown is the one that would be made: unset sides take the captcha defaults.
    checkImageSize(o_.width == 0 ? 150 : o_.width, o_.height == 0 ? 50 : o_.height);
    if (o_.captchaLen > kMaxCaptchaLen || o_.captchaLen < std::numeric_limits<int>::min()) {
      fail("验证码长度超出范围: {} (最多 {} 个字符)", o_.captchaLen, kMaxCaptchaLen);
    }
    media::CaptchaOption opt;
    opt.Length = int(o_.captchaLen);
    opt.Width = int(o_.width);
    opt.Height = int(o_.height);
    media::Canvas c = media::GenerateCaptcha(&opt);
    out(fmt::format("🛡\uFE0F  验证码内容: {}\n", opt.Text));
    save(c);
  }

 private:
  const Options& o_;
};

bool isVideoName(std::string_view path) {
  std::string p = lowerCase(path);
  return p.ends_with(".mp4") || p.ends_with(".mov");
}

int run(int argc, char** argv) {
  Options o;
  FlagSet fs;
  declareOptions(fs, o);
  // The usage printer below (printUsage) serves -h/-help and every rejected option; -decode is
  // declared last, right before parsing.
  fs.Bool(&o.decode, "decode", false, "识别图像中的二维码或条码");

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  FlagSet::ParseResult parsed = fs.Parse(args);
  switch (parsed.status) {
    case FlagSet::ParseStatus::Ok: break;
    case FlagSet::ParseStatus::Help: printUsage(fs); return 0;
    case FlagSet::ParseStatus::Error: {
      std::string line = parsed.message + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
      printUsage(fs);
      return 2;
    }
  }

  if (o.version) {
    out(fmt::format("tamrix version {}\n", kVersion));
    return 0;
  }

  App app(o);
  if (!fs.Args().empty()) {
    const std::string& srcFile = fs.Args().front();
    if (!o.previewType.empty()) {
      app.runPreview(srcFile);
    } else if (isVideoName(srcFile) && (o.vtime > 0 || !o.outFile.empty())) {
      app.runVideoExtract(srcFile);
    } else {
      app.runImageProcess(srcFile, o.decode);
    }
  } else if (!o.dataStr.empty()) {
    app.runGenerate();
  } else if (fs.NFlag() > 0 && (!o.outFile.empty() || o.width > 0)) {
    app.runCaptcha();
  } else {
    printUsage(fs);
  }
  return 0;
}

}  // namespace
}  // namespace tamrix::cli

namespace {

// SIGINT, SIGTERM and SIGHUP end the tool: its FFmpeg children are ended and its temporary
// directories removed first, then it exits with 128 + the signal number, as a shell reports
// a process ended by that signal.
extern "C" void onInterrupt(int sig) {
  tamrix::media::StopExternalWork();
  ::_exit(128 + sig);
}

void installInterruptHandlers() {
  struct sigaction sa {};
  sa.sa_handler = onInterrupt;
  sigfillset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  installInterruptHandlers();
  int status;
  try {
    status = tamrix::cli::run(argc, argv);
  } catch (const tamrix::cli::ExitRequest& e) {
    status = e.status;
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fputs("❌ 错误: 内存不足\n", stderr);
    status = 1;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "❌ 错误: %s\n", e.what());
    status = 1;
  }
  std::fflush(stdout);
  return status;
}
