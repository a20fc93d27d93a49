// Placeholder until captchas land.
#include "media/captcha.hpp"
namespace tamrix::media {
Canvas GenerateCaptcha(CaptchaOption*) { return Canvas(Context(0, 0)); }
}  // namespace tamrix::media
