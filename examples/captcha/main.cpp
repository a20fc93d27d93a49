// A captcha for a sign-up form: the PNG is made in memory, as a web service would send it,
// and its text is what the service keeps to compare with the user's answer. The PNG bytes go
// to standard output, the text to standard error.
//
//   captcha [LENGTH] > captcha.png 2> answer.txt
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tamrix/error/error.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/captcha.hpp"

namespace {

struct Challenge {
  std::vector<std::uint8_t> png;
  std::string answer;
};

tamrix::Result<Challenge> NewChallenge(int length) {
  tamrix::media::CaptchaOption opt;
  opt.Length = length;
  opt.Width = 200;
  opt.Height = 70;
  const tamrix::media::Canvas image = tamrix::media::GenerateCaptcha(&opt);
  auto png = tamrix::media::Encode(image, tamrix::media::ImageFormat::kPng);
  if (!png) return tamrix::Fail(png.error());
  return Challenge{std::move(*png), opt.Text};
}

}  // namespace

int main(int argc, char** argv) {
  const int length = argc > 1 ? std::atoi(argv[1]) : 5;
  if (length < 1 || length > 12) {
    std::fprintf(stderr, "usage: captcha [LENGTH 1..12] > captcha.png\n");
    return 2;
  }
  auto challenge = NewChallenge(length);
  if (!challenge) {
    std::fprintf(stderr, "captcha: %s\n", challenge.error().message().c_str());
    return 1;
  }
  std::fprintf(stderr, "%s\n", challenge->answer.c_str());
  const auto& png = challenge->png;
  return std::fwrite(png.data(), 1, png.size(), stdout) == png.size() ? 0 : 1;
}
