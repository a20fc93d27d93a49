#include "tamrix/media/codes/ean_evidence.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tamrix/media/base/parallel.hpp"
#include "tamrix/media/codes/gtin.hpp"

namespace tamrix::media::detail {
namespace {

// The left-hand odd (L) pattern of each digit; R is its complement, G the reverse of R.
constexpr std::array<std::string_view, 10> kOdd = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                                   "0110001", "0101111", "0111011", "0110111", "0001011"};
// The sets of the six left digits of EAN-13 by its first digit, and of UPC-E (number system 0)
// by its check digit; number system 1 swaps L and G.
constexpr std::array<std::string_view, 10> kEan13Sets = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                                         "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};
constexpr std::array<std::string_view, 10> kUpcESets = {"GGGLLL", "GGLGLL", "GGLLGL", "GGLLLG", "GLGGLL",
                                                        "GLLGGL", "GLLLGG", "GLGLGL", "GLGLLG", "GLLGLG"};

// The seven modules of `digit` in set 'L', 'G' or 'R', true for a bar.
std::array<bool, 7> digitModules(int digit, char set) {
  std::array<bool, 7> m{};
  for (std::size_t i = 0; i < 7; ++i) {
    const bool odd = kOdd[std::size_t(digit)][i] == '1';
    if (set == 'L') m[i] = odd;
    if (set == 'R') m[i] = !odd;
    if (set == 'G') m[6 - i] = !odd;
  }
  return m;
}

// One digit of a symbol: where its seven modules start, its pattern and the sets another digit
// could take there.
struct Slot {
  int at = 0;
  std::array<bool, 7> modules{};
  std::string_view sets;
};

struct Layout {
  std::vector<bool> modules;
  std::vector<Slot> slots;
};

void addGuard(Layout& l, std::string_view guard) {
  for (const char c : guard) l.modules.push_back(c == '1');
}

void addDigit(Layout& l, char digit, char set, std::string_view sets) {
  Slot s{int(l.modules.size()), digitModules(digit - '0', set), sets};
  l.modules.insert(l.modules.end(), s.modules.begin(), s.modules.end());
  l.slots.push_back(s);
}

bool digitsOnly(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<Layout> layoutOf(const DecodedCode& code) {
  const std::string_view t = code.text;
  if (!digitsOnly(t)) return std::nullopt;
  Layout l;
  switch (code.format) {
    case CodeFormat::kEAN13:
    case CodeFormat::kUPCA: {
      if (t.size() != 13) return std::nullopt;
      addGuard(l, "101");
      for (std::size_t i = 1; i <= 6; ++i) addDigit(l, t[i], kEan13Sets[std::size_t(t[0] - '0')][i - 1], "LG");
      addGuard(l, "01010");
      for (std::size_t i = 7; i <= 12; ++i) addDigit(l, t[i], 'R', "R");
      addGuard(l, "101");
      return l;
    }
    case CodeFormat::kEAN8: {
      if (t.size() != 8) return std::nullopt;
      addGuard(l, "101");
      for (std::size_t i = 0; i < 4; ++i) addDigit(l, t[i], 'L', "L");
      addGuard(l, "01010");
      for (std::size_t i = 4; i < 8; ++i) addDigit(l, t[i], 'R', "R");
      addGuard(l, "101");
      return l;
    }
    case CodeFormat::kUPCE: {
      if (t.size() != 8 || (t[0] != '0' && t[0] != '1')) return std::nullopt;
      const std::string_view sets = kUpcESets[std::size_t(t[7] - '0')];
      addGuard(l, "101");
      for (std::size_t i = 0; i < 6; ++i) {
        const char set = t[0] == '0' ? sets[i] : (sets[i] == 'L' ? 'G' : 'L');
        addDigit(l, t[i + 1], set, "LG");
      }
      addGuard(l, "010101");
      return l;
    }
    default: return std::nullopt;
  }
}

constexpr int kPerModule = 4;  // samples a module along a line
constexpr int kQuiet = 7;      // modules looked at beyond each end
constexpr float kInsideQuiet = 5;  // modules of them that must lie inside the picture
constexpr int kWindow = 7 * kPerModule;  // samples of a window fitted on its own
constexpr float kMinFit = 0.72f;
constexpr int kEan13Modules = 95;
constexpr float kEvenEnds = 0.7f;  // the least contrast of one end of a UPC-E or EAN-8 to the other's
// The scales tried around a guessed one, and over the range a symbol may fill of its box.
constexpr std::array<float, 3> kScales = {0.94f, 1.0f, 1.06f};
constexpr std::array<float, 16> kWideScales = {0.42f, 0.445f, 0.47f, 0.5f, 0.53f, 0.56f, 0.595f, 0.63f,
                                               0.67f, 0.71f,  0.75f, 0.8f, 0.84f, 0.89f, 0.945f, 1.0f};
constexpr float kStartFit = 0.3f;  // how well a template of plain digits must fit before its digits are read

// The bars of a symbol, blurred by a Gaussian of sigma modules, on the sample grid: the
// darkening a bar module at sample offset d adds, for every d that matters.
struct Blur {
  float sigma = 0.5f;
  int reach = 0;             // samples either side beyond a module that a bar still darkens
  std::vector<float> table;  // index d + reach, d from -reach to kPerModule + reach
  explicit Blur(float s) : sigma(s), reach(int(std::ceil(3.0f * s * kPerModule)) + 1) {
    const auto phi = [&](float x) { return 0.5f * (1.0f + std::erf(x / (sigma * std::sqrt(2.0f)))); };
    for (int d = -reach; d <= kPerModule + reach; ++d) {
      const float t = (float(d) + 0.5f) / kPerModule;  // sample centre in modules from the module start
      table.push_back(phi(t) - phi(t - 1.0f));
    }
  }
  float at(int d) const {
    const int index = d + reach;
    return index < 0 || index >= int(table.size()) ? 0.0f : table[std::size_t(index)];
  }
};

// Light (1) less the darkening of the bars in `modules` (module 0 at sample kQuiet * kPerModule),
// for samples [from, to), the modules shifted by `shift` samples.
void render(const std::vector<bool>& modules, const Blur& blur, int from, int to, int shift, std::vector<float>& out) {
  out.assign(std::size_t(to - from), 1.0f);
  const int first = std::max(0, (from - shift - blur.reach) / kPerModule - kQuiet - 1);
  const int last = std::min(int(modules.size()), (to - shift + blur.reach) / kPerModule - kQuiet + 2);
  for (int j = first; j < last; ++j) {
    if (!modules[std::size_t(j)]) continue;
    const int start = (j + kQuiet) * kPerModule + shift;
    for (int i = std::max(from, start - blur.reach); i < std::min(to, start + kPerModule + blur.reach + 1); ++i)
      out[std::size_t(i - from)] -= blur.at(i - start);
  }
}

// Least squares fit q ~ alpha + beta * t with beta >= 0: the residual sum, and the levels.
struct LevelFit {
  float residual = 0, explained = 0, alpha = 0, beta = 0;
};

LevelFit fitLevels(std::span<const float> q, std::span<const float> t) {
  const auto n = float(q.size());
  float sq = 0, st = 0;
  for (std::size_t i = 0; i < q.size(); ++i) sq += q[i], st += t[i];
  const float mq = sq / n, mt = st / n;
  float qq = 0, tt = 0, qt = 0;
  for (std::size_t i = 0; i < q.size(); ++i) {
    const float a = q[i] - mq, b = t[i] - mt;
    qq += a * a, tt += b * b, qt += a * b;
  }
  LevelFit f;
  f.beta = tt > 0 ? std::max(0.0f, qt / tt) : 0.0f;
  f.alpha = mq - f.beta * mt;
  f.explained = std::min(qq, f.beta * qt);
  f.residual = qq - f.explained;
  return f;
}

// The luminance at (x, y), interpolated between the four pixels around it; (x, y) inside the
// image.
inline float bilinearAt(LumImage img, float x, float y) {
  const int x0 = std::min(int(x), std::max(0, img.width - 2)), y0 = std::min(int(y), std::max(0, img.height - 2));
  const float fx = x - float(x0), fy = y - float(y0);
  const std::uint8_t* p = img.lum.data() + std::size_t(y0) * std::size_t(img.width) + std::size_t(x0);
  const std::size_t right = img.width > 1 ? 1 : 0, down = img.height > 1 ? std::size_t(img.width) : 0;
  const float top = float(p[0]) + (float(p[right]) - float(p[0])) * fx;
  const float bottom = float(p[down]) + (float(p[down + right]) - float(p[down])) * fx;
  return top + (bottom - top) * fy;
}

// A line through the picture: its centre, direction and normal.
struct Axis {
  float cx = 0, cy = 0, ux = 1, uy = 0;
};

// Where module coordinate t lies along a line, in pixels from its centre:
// a polynomial of degree five in u = t - modules / 2 (a curved or tilted label bends the grid).
struct Grid {
  std::array<float, 6> p{};  // the coefficients of u^0 to u^5
  float offset = 0;          // along the normal, in pixels
};

// The luminance along a line through the picture, averaged over a few pixels along the bars
// either side, at every half pixel from `from` to `to` pixels from the line's centre; -1 where
// the line lies beyond the picture. Fitting against it costs far less than sampling the picture.
struct Profile {
  static constexpr float kStep = 0.5f;
  float from = 0;
  std::vector<float> values;
  // The value at s pixels along the line, interpolated; -1 beyond the picture or the profile.
  float at(float s) const {
    const float i = (s - from) / kStep;
    if (i < 0 || i > float(values.size() - 1)) return -1;
    const auto k = std::min(std::size_t(i), values.size() - 2);
    const float a = values[k], b = values[k + 1];
    if (a < 0 || b < 0) return -1;
    return a + (b - a) * (i - float(k));
  }
};

class LineFit {
 public:
  // `across` is the direction across the bars (a unit vector), which a slanted line is not.
  LineFit(LumImage img, const Layout& layout, Axis axis, std::pair<float, float> across, const EvidenceRules& rules)
      : img_(img), layout_(layout), axis_(axis), across_(across), rules_(rules), modules_(int(layout.modules.size())),
        samples_((modules_ + 2 * kQuiet) * kPerModule) {}

  // The luminances along the line at `g`, one per sample; false when a sample lies outside
  // the picture (and quiet zones count).
  bool sample(const Grid& g) {
    q_.resize(std::size_t(samples_));
    outside_.resize(std::size_t(samples_));
    const float half = float(modules_) / 2.0f;
    for (int i = 0; i < samples_; ++i) {
      const float u = (float(i) + 0.5f) / kPerModule - kQuiet - half;
      float s = 0;
      for (auto k = g.p.size(); k-- > 0;) s = s * u + g.p[k];
      if (profile_ && g.offset == 0) {
        const float v = profile_->at(s), t = u + half;
        if (v < 0 && rules_.quietZones && t > -kInsideQuiet && t < float(modules_) + kInsideQuiet) return false;
        outside_[std::size_t(i)] = v < 0;
        q_[std::size_t(i)] = v < 0 ? 255.0f : v;
        continue;
      }
      const float x = axis_.cx + s * axis_.ux - g.offset * axis_.uy;
      const float y = axis_.cy + s * axis_.uy + g.offset * axis_.ux;
      const bool inside = x >= 0 && y >= 0 && x <= float(img_.width - 1) && y <= float(img_.height - 1);
      // The first kInsideQuiet modules of each quiet zone must lie in the picture, unless quiet
      // zones are not asked for; beyond them the picture's edge may cut the line.
      const float t = u + half;
      if (!inside && rules_.quietZones && t > -kInsideQuiet && t < float(modules_) + kInsideQuiet) return false;
      outside_[std::size_t(i)] = !inside;
      q_[std::size_t(i)] = bilinearAt(img_, std::clamp(x, 0.0f, float(img_.width - 1)),
                                      std::clamp(y, 0.0f, float(img_.height - 1)));
    }
    return true;
  }

  float fit(const Grid& g, const Blur& blur) {
    if (!sample(g)) return -1.0f;
    if (rendered_.size() != std::size_t(samples_) || renderedSigma_ != blur.sigma) {
      render(layout_.modules, blur, 0, samples_, 0, rendered_);
      renderedSigma_ = blur.sigma;
    }
    // The correlation of the line with the template.
    const LevelFit whole = fitLevels(q_, rendered_);
    return std::sqrt(whole.explained / std::max(1e-6f, whole.explained + whole.residual));
  }

  // The luminance along the line itself (offset 0) from `profile` rather than from the picture.
  void useProfile(const Profile* profile) { profile_ = profile; }

  // Local search from `g` for the grid with the best correlation, moving only the first `terms`
  // coefficients (2: position and scale alone).
  float refine(Grid& g, const Blur& blur, float firstStep, std::size_t terms = 6) {
    float best = fit(g, blur);
    const float b = std::abs(g.p[1]), half = float(modules_) / 2.0f;
    // Each coefficient's step moves the ends of the symbol by about firstStep / 2 modules.
    std::array<float, 6> step{};
    step[0] = firstStep * b;
    for (std::size_t k = 1; k < step.size(); ++k) step[k] = 0.5f * firstStep * b / std::pow(half, float(k - 1)) / half;
    step[1] = 0.02f * firstStep * b;
    for (int round = 0; round < 24; ++round) {
      bool moved = false;
      for (std::size_t k = 0; k < terms; ++k) {
        for (const float sign : {1.0f, -1.0f}) {
          Grid trial = g;
          trial.p[k] += sign * step[k];
          const float f = fit(trial, blur);
          if (f <= best) continue;
          best = f, g = trial, moved = true;
          break;
        }
      }
      // Down to a twentieth of a module: the digits are compared with some slack anyway.
      if (!moved) {
        for (float& s : step) s *= 0.5f;
        if (step[0] < 0.05f * b) break;
      }
    }
    return best;
  }

  // True when the line at `g` (already fitted) shows the symbol: clear quiet zones and every
  // digit fitting clearly better than any other digit would.
  bool shows(const Grid& g, const Blur& blur) {
    if (fit(g, blur) < kMinFit) return false;
    // Quiet zones: nothing as dark as half-way to a bar (by the levels next to the guards),
    // from two modules of blur off the guards to kQuiet modules out (seven: a UPC-E is the
    // left half of an EAN-13, and the right half's first digit may leave four modules light),
    // where the picture's edge may cut the last two.
    // The levels of the seven modules next to each quiet zone, fitted on their own, so that
    // shading and highlights along the line do not count.
    const auto levelsAt = [&](int from) {
      return fitLevels(std::span(q_).subspan(std::size_t(from), std::size_t(kWindow)),
                       std::span(rendered_).subspan(std::size_t(from), std::size_t(kWindow)));
    };
    const LevelFit left = levelsAt(kQuiet * kPerModule);
    const LevelFit right = levelsAt(samples_ - kQuiet * kPerModule - kWindow);
    if (left.beta <= 0 || right.beta <= 0) return false;
    // A highlight that washes out the right half of an EAN-13 leaves its left half and centre
    // guard, which is a UPC-E (or an EAN-8's pattern), with bars fading into a light "quiet
    // zone". So the shorter symbols must show much the same contrast at both ends.
    if (rules_.quietZones && modules_ < kEan13Modules) {
      const float most = std::max({left.beta, right.beta, fitLevels(q_, rendered_).beta});
      if (std::min(left.beta, right.beta) < kEvenEnds * most) return false;
    }
    const int guard = int((1.0f + 2.0f * blur.sigma) * kPerModule);
    for (int i = 0; rules_.quietZones && i < kQuiet * kPerModule - guard; ++i) {
      const auto l = std::size_t(i), r = std::size_t(samples_ - 1 - i);
      if (!outside_[l] && q_[l] < left.alpha + 0.5f * left.beta) return false;
      if (!outside_[r] && q_[r] < right.alpha + 0.5f * right.beta) return false;
    }
    if (rules_.quietZones && (!clearAcross(g, 0, left, blur) || !clearAcross(g, modules_, right, blur))) return false;
    return std::all_of(layout_.slots.begin(), layout_.slots.end(), [&](const Slot& s) { return digitFits(s, blur); });
  }

  // True when the quiet zone beyond module `t` (0: the start, modules_: the end) is clear also
  // straight across the bars. A line crossing the bars at a slant can leave the symbol through
  // the bars' ends, where it would not see the bars of a longer symbol going on (a UPC-E is the
  // left half of an EAN-13 and its centre guard).
  bool clearAcross(const Grid& g, int t, const LevelFit& levels, const Blur& blur) const {
    const float dir = (g.p[1] >= 0 ? 1.0f : -1.0f) * (t == 0 ? -1.0f : 1.0f);  // outward along the line
    const float cosine = (axis_.ux * across_.first + axis_.uy * across_.second) * dir;
    if (std::abs(cosine) > 0.97f) return true;  // the line itself runs across the bars
    const float u = float(t) - float(modules_) / 2.0f;
    float s = 0;
    for (auto k = g.p.size(); k-- > 0;) s = s * u + g.p[k];
    const float x0 = axis_.cx + s * axis_.ux - g.offset * axis_.uy, y0 = axis_.cy + s * axis_.uy + g.offset * axis_.ux;
    const float out = cosine >= 0 ? 1.0f : -1.0f;
    const float module = std::abs(g.p[1]) * std::abs(cosine);
    for (float m = 1.0f + 2.0f * blur.sigma; m <= float(kQuiet); m += 0.25f) {
      const float x = x0 + out * across_.first * m * module, y = y0 + out * across_.second * m * module;
      if (x < 0 || y < 0 || x > float(img_.width - 1) || y > float(img_.height - 1)) return m > kInsideQuiet;
      if (bilinearAt(img_, x, y) < levels.alpha + 0.5f * levels.beta) return false;
    }
    return true;
  }

  // For each digit, the digit and set whose pattern fits best on the line last fitted, the
  // other digits as they are.
  std::vector<std::pair<int, char>> bestDigits(const Blur& blur) {
    std::vector<std::pair<int, char>> out;
    std::vector<bool> modules = layout_.modules;
    for (const Slot& s : layout_.slots) {
      const int from = std::max(0, (s.at + kQuiet) * kPerModule - kPerModule);
      const int to = std::min(samples_, (s.at + kQuiet + 8) * kPerModule);
      float best = -1;
      std::pair<int, char> choice{0, s.sets[0]};
      for (const char set : s.sets) {
        for (int d = 0; d < 10; ++d) {
          const std::array<bool, 7> pattern = digitModules(d, set);
          std::copy(pattern.begin(), pattern.end(), modules.begin() + s.at);
          const float r = windowResidual(modules, blur, from, to);
          if (best < 0 || r < best) best = r, choice = {d, set};
        }
      }
      std::copy(s.modules.begin(), s.modules.end(), modules.begin() + s.at);
      out.push_back(choice);
    }
    return out;
  }

 private:
  // The smallest residual of `modules` over the window, shifted by up to half a module.
  float windowResidual(const std::vector<bool>& modules, const Blur& blur, int from, int to) {
    float best = -1;
    for (const int shift : {-2, -1, 0, 1, 2}) {
      render(modules, blur, from, to, shift, window_);
      const float r = fitLevels(std::span(q_).subspan(std::size_t(from), std::size_t(to - from)), window_).residual;
      if (best < 0 || r < best) best = r;
    }
    return best;
  }

  bool digitFits(const Slot& s, const Blur& blur) {
    const int from = std::max(0, (s.at + kQuiet) * kPerModule - kPerModule);
    const int to = std::min(samples_, (s.at + kQuiet + 8) * kPerModule);
    std::vector<bool> modules = layout_.modules;
    const float own = windowResidual(modules, blur, from, to);
    for (const char set : s.sets) {
      for (int d = 0; d < 10; ++d) {
        const std::array<bool, 7> other = digitModules(d, set);
        if (other == s.modules) continue;
        std::copy(other.begin(), other.end(), modules.begin() + s.at);
        if (windowResidual(modules, blur, from, to) < own * rules_.digitMargin) return false;
      }
    }
    return true;
  }

  LumImage img_;
  const Layout& layout_;
  Axis axis_;
  std::pair<float, float> across_;
  const EvidenceRules& rules_;
  int modules_, samples_;
  std::vector<float> q_, rendered_, window_;
  std::vector<bool> outside_;  // samples beyond the picture's edge (far out in a quiet zone)
  float renderedSigma_ = -1;
  const Profile* profile_ = nullptr;
};

// The direction across the bars around the box's centre, from the structure tensor of the
// luminance gradient (its main direction is across the bars), and the half length to look at.
std::optional<Axis> axisOf(LumImage img, const Box& box) {
  const float cx = float(box.x0 + box.x1) / 2, cy = float(box.y0 + box.y1) / 2;
  const int side = std::max({box.x1 - box.x0, box.y1 - box.y0, 8});
  const int x0 = std::clamp(int(cx) - side / 2, 1, img.width - 2),
            x1 = std::clamp(int(cx) + side / 2, 1, img.width - 2);
  const int y0 = std::clamp(int(cy) - side / 2, 1, img.height - 2),
            y1 = std::clamp(int(cy) + side / 2, 1, img.height - 2);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  const int stride = std::max(1, int(std::sqrt(double(x1 - x0) * (y1 - y0) / 40000.0)));
  double jxx = 0, jyy = 0, jxy = 0;
  const auto px = [&](int x, int y) {
    return double(img.lum[std::size_t(y) * std::size_t(img.width) + std::size_t(x)]);
  };
  for (int y = y0; y < y1; y += stride) {
    for (int x = x0; x < x1; x += stride) {
      const double gx = px(x + 1, y) - px(x - 1, y), gy = px(x, y + 1) - px(x, y - 1);
      jxx += gx * gx, jyy += gy * gy, jxy += gx * gy;
    }
  }
  if (jxx + jyy <= 0) return std::nullopt;
  const double theta = 0.5 * std::atan2(2 * jxy, jxx - jyy);
  return Axis{cx, cy, float(std::cos(theta)), float(std::sin(theta))};
}

constexpr std::array<float, 5> kSigmas = {0.3f, 0.45f, 0.65f, 0.9f, 1.25f};

// Where along the axis the run of edges through its centre starts and ends, in pixels from the
// centre, looking `span` pixels either way: the symbol's ends to a pixel or so. Runs end at a
// gap of more than five of the narrowest elements, shorter than any quiet zone.
std::optional<std::pair<float, float>> edgeExtent(LumImage img, const Axis& a, float span) {
  constexpr float kStep = 0.5f;
  std::vector<float> p;
  for (float s = -span; s <= span; s += kStep) {
    const float x = a.cx + s * a.ux, y = a.cy + s * a.uy;
    if (x < 0 || y < 0 || x > float(img.width - 1) || y > float(img.height - 1)) {
      p.push_back(-1);
    } else {
      p.push_back(bilinearAt(img, x, y));
    }
  }
  std::vector<float> g(p.size(), 0.0f);
  float top = 0;
  for (std::size_t i = 1; i + 1 < p.size(); ++i) {
    if (p[i - 1] >= 0 && p[i + 1] >= 0) g[i] = std::abs(p[i + 1] - p[i - 1]), top = std::max(top, g[i]);
  }
  std::vector<float> edges;
  for (std::size_t i = 1; i + 1 < g.size(); ++i) {
    if (g[i] > 0.25f * top && g[i] >= g[i - 1] && g[i] > g[i + 1]) edges.push_back(-span + float(i) * kStep);
  }
  if (edges.size() < 20) return std::nullopt;
  std::vector<float> gaps;
  for (std::size_t i = 1; i < edges.size(); ++i) gaps.push_back(edges[i] - edges[i - 1]);
  std::vector<float> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  const float limit = 5.5f * sorted[sorted.size() / 10];
  std::size_t mid = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (std::abs(edges[i]) < std::abs(edges[mid])) mid = i;
  }
  std::size_t lo = mid, hi = mid;
  while (lo > 0 && gaps[lo - 1] <= limit) --lo;
  while (hi + 1 < edges.size() && gaps[hi] <= limit) ++hi;
  if (hi - lo < 20) return std::nullopt;
  return std::pair{edges[lo], edges[hi]};
}

// A first guess of a line across the symbol: its axis, and where along it (in pixels from the
// axis's centre) the symbol starts and ends.
struct Guess {
  Axis axis;
  float begin = 0, end = 0;
  std::pair<float, float> across{1, 0};  // the direction across the bars, by the gradients
};

// Lines along `axis` (through the box's centre, across the bars) spanning the run of edges
// through its centre and shorter and shorter spans of the box.
void addAxisGuesses(LumImage img, const Axis& axis, const Box& box, std::vector<Guess>& out) {
  float lo = 0, hi = 0;
  for (const CodePoint& c : CornersOf(box)) {
    const float s = (float(c.x) - axis.cx) * axis.ux + (float(c.y) - axis.cy) * axis.uy;
    lo = std::min(lo, s), hi = std::max(hi, s);
  }
  const std::pair<float, float> across{axis.ux, axis.uy};
  if (auto edges = edgeExtent(img, axis, hi - lo)) out.push_back({axis, edges->first, edges->second, across});
  // The box of a turned symbol is longer along the axis than the symbol: shorter lengths too.
  for (const float share : {1.0f, 0.85f, 0.72f, 0.62f, 0.53f, 0.45f}) {
    const float mid = (lo + hi) / 2, half = share * (hi - lo) / 2;
    if (half >= 5) out.push_back({axis, mid - half, mid + half, across});
  }
}

// The guesses to try for a read: the line between the middles of the ends of the lines read
// (the reader's own line), and a line through the centre of the box across the bars as the
// luminance gradient shows them, spanning the box.
std::vector<Guess> guessesOf(LumImage img, const CodeRead& read) {
  std::vector<Guess> out;
  const auto& p = read.code.position;
  const float bx = float(p[0].x + p[3].x) / 2, by = float(p[0].y + p[3].y) / 2;
  const float ex = float(p[1].x + p[2].x) / 2, ey = float(p[1].y + p[2].y) / 2;
  const float length = std::hypot(ex - bx, ey - by);
  const Axis line{(bx + ex) / 2, (by + ey) / 2, length > 0 ? (ex - bx) / length : 1,
                  length > 0 ? (ey - by) / length : 0};
  const auto axis = axisOf(img, read.box);
  const std::pair<float, float> across = axis ? std::pair{axis->ux, axis->uy} : std::pair{line.ux, line.uy};
  if (length >= 10) out.push_back({line, -length / 2, length / 2, across});
  if (axis) addAxisGuesses(img, *axis, read.box, out);
  return out;
}

// The best fit of the layout on the guess's line, either way along it, and its blur.
std::pair<Grid, float> centreFit(LineFit& fit, const Guess& guess, int modules, float& score, float only = 0) {
  // The way along the line that fits the most blurred template better, then down to sharper
  // templates: the wide basin of a blurred one brings the grid close enough for the others.
  // `only` (1 or -1), when set, is the one way tried.
  Grid g;
  score = -1;
  for (const float way : {1.0f, -1.0f}) {
    if (only != 0 && way != only) continue;
    Grid trial;
    trial.p[0] = (guess.begin + guess.end) / 2;
    trial.p[1] = way * (guess.end - guess.begin) / float(modules);
    const float f = fit.refine(trial, Blur(kSigmas.back()), 1.0f);
    if (f > score) score = f, g = trial;
  }
  std::pair<Grid, float> best{g, kSigmas.back()};
  for (auto s = kSigmas.rbegin() + 1; s != kSigmas.rend(); ++s) {
    const float f = fit.refine(g, Blur(*s), 0.5f);
    if (f > score) score = f, best = {g, *s};
  }
  return best;
}

// The lines across the symbol on the guess's line and beside it that show it.
int linesShowing(LumImage img, const Layout& layout, const Guess& guess, const EvidenceRules& rules) {
  LineFit fit(img, layout, guess.axis, guess.across, rules);
  float score = 0;
  const auto [centre, sigma] = centreFit(fit, guess, int(layout.modules.size()), score);
  if (score < kMinFit) return 0;
  const Blur blur(sigma);
  const float step = std::max(4.0f * std::abs(centre.p[1]), 8.0f);
  int lines = fit.shows(centre, blur) ? 1 : 0;
  // Outward along the bars both ways, each line starting from its neighbour's fit, until two
  // lines in a row do not show the symbol or enough lines have.
  for (const float way : {1.0f, -1.0f}) {
    Grid g = centre;
    for (int k = 1, misses = 0; k <= 16 && misses < 2 && lines < rules.lines; ++k) {
      g.offset = way * step * float(k);
      fit.refine(g, blur, 0.25f);
      if (fit.shows(g, blur)) {
        ++lines, misses = 0;
      } else {
        ++misses;
      }
    }
  }
  return lines;
}

// The text of a symbol of `family` whose digits are `digits` (digit and set, left to right),
// when its sets and check digit make a valid one.
std::optional<DecodedCode> textOf(CodeFormat family, const std::vector<std::pair<int, char>>& digits) {
  std::string sets, text;
  for (const auto& [d, set] : digits) sets.push_back(set), text.push_back(char('0' + d));
  const auto find = [](const std::array<std::string_view, 10>& table, std::string_view key) {
    return int(std::find(table.begin(), table.end(), key) - table.begin());
  };
  if ((family == CodeFormat::kEAN13 || family == CodeFormat::kUPCA) && digits.size() == 12) {
    if (sets.substr(6) != "RRRRRR") return std::nullopt;
    const int first = find(kEan13Sets, std::string_view(sets).substr(0, 6));
    if (first == 10) return std::nullopt;
    text.insert(text.begin(), char('0' + first));
    if (!GtinCheckPasses(text)) return std::nullopt;
    return DecodedCode{text, first == 0 ? CodeFormat::kUPCA : CodeFormat::kEAN13};
  }
  if (family == CodeFormat::kEAN8 && digits.size() == 8) {
    if (!GtinCheckPasses(text)) return std::nullopt;
    return DecodedCode{text, CodeFormat::kEAN8};
  }
  if (family == CodeFormat::kUPCE && digits.size() == 6) {
    std::string swapped = sets;
    for (char& c : swapped) c = c == 'L' ? 'G' : 'L';
    for (const int ns : {0, 1}) {
      const int check = find(kUpcESets, ns == 0 ? sets : swapped);
      if (check == 10) continue;
      const std::string upce = char('0' + ns) + text + char('0' + check);
      if (UpcECheckPasses(upce)) return DecodedCode{upce, CodeFormat::kUPCE};
    }
  }
  return std::nullopt;
}

// Starting from `start`'s template on the guess's line, each digit by its best fit and the line
// refitted with the new digits until they settle; the settled text when it makes a valid symbol
// that `rules.lines` lines show. `firstFit` is the fit the first template must reach.
std::optional<DecodedCode> settle(LumImage img, const Guess& guess, DecodedCode code, float firstFit,
                                  const EvidenceRules& rules) {
  for (int round = 0; round < 4; ++round) {
    const auto layout = layoutOf(code);
    if (!layout) return std::nullopt;
    LineFit fit(img, *layout, guess.axis, guess.across, rules);
    float score = 0;
    const auto [g, sigma] = centreFit(fit, guess, int(layout->modules.size()), score);
    if (score < (round == 0 ? firstFit : kMinFit)) return std::nullopt;
    const Blur blur(sigma);
    fit.fit(g, blur);
    const auto next = textOf(code.format, fit.bestDigits(blur));
    if (!next) return std::nullopt;
    if (next->text == code.text) {
      if (linesShowing(img, *layout, guess, rules) >= rules.lines) return code;
      return std::nullopt;
    }
    code = {next->text, next->format, {}};
  }
  return std::nullopt;
}

// The layout of a symbol of `family` (EAN-13, EAN-8 or UPC-E) whose digits, left to right, are
// `digits` (digit and set), whether or not their sets and check digit make a valid symbol.
Layout layoutFrom(CodeFormat family, const std::vector<std::pair<int, char>>& digits) {
  Layout l;
  addGuard(l, "101");
  if (family == CodeFormat::kUPCE) {
    for (const auto& [d, set] : digits) addDigit(l, char('0' + d), set, "LG");
    addGuard(l, "010101");
    return l;
  }
  const std::size_t half = digits.size() / 2;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i == half) addGuard(l, "01010");
    addDigit(l, char('0' + digits[i].first), digits[i].second,
             i >= half                     ? "R"
             : family == CodeFormat::kEAN8 ? "L"
                                           : "LG");
  }
  addGuard(l, "101");
  return l;
}

// The profile along `axis` from `from` to `to` pixels, averaged over five lines a pixel apart.
Profile profileAlong(LumImage img, const Axis& axis, float from, float to) {
  Profile p;
  p.from = from;
  for (float s = from; s <= to; s += Profile::kStep) {
    float sum = 0;
    int n = 0;
    for (int t = -2; t <= 2; ++t) {
      const float x = axis.cx + s * axis.ux - float(t) * axis.uy, y = axis.cy + s * axis.uy + float(t) * axis.ux;
      if (x < 0 || y < 0 || x > float(img.width - 1) || y > float(img.height - 1)) continue;
      sum += bilinearAt(img, x, y), ++n;
    }
    p.values.push_back(n == 5 ? sum / 5.0f : -1.0f);
  }
  return p;
}

// The digits of a template of plain digits of `family`, left to right.
std::vector<std::pair<int, char>> plainDigits(CodeFormat family) {
  const std::size_t slots = family == CodeFormat::kEAN13 ? 12 : family == CodeFormat::kEAN8 ? 8 : 6;
  std::vector<std::pair<int, char>> digits(slots, {0, 'L'});
  if (family != CodeFormat::kUPCE)
    std::fill(digits.begin() + std::ptrdiff_t(slots / 2), digits.end(), std::pair{0, 'R'});
  return digits;
}

// The symbol of `family` read along the guess's line, its start `way` along it, by fitting: from
// a template of plain digits, each digit replaced by the one that fits best there and the line
// refitted, until the digits settle; the text when they make a valid symbol that `rules.lines`
// lines show.
std::optional<DecodedCode> readAlong(LumImage img, const Profile& profile, const Guess& guess, CodeFormat family,
                                     float way, std::span<const float> scales, const EvidenceRules& rules) {
  std::vector<std::pair<int, char>> digits = plainDigits(family);
  Grid g;
  float sigma = kSigmas.back();
  for (int round = 0; round < 8; ++round) {
    const Layout layout = layoutFrom(family, digits);
    LineFit fit(img, layout, guess.axis, guess.across, rules);
    fit.useProfile(&profile);
    // The grid and blur, each round anew as the template comes closer to the symbol's.
    // Position and scale alone: blurred bars do not bear out a bend of the grid. The scale
    // first from several: the guess's times each of `scales`, later the last round's and a
    // little either side (a local search from one scale alone stops where the two halves of
    // a symbol fit in turn).
    Grid chain;
    float score = -1;
    const Grid last = g;
    for (const float scale : round == 0 ? scales : std::span<const float>(kScales)) {
      Grid trial;
      trial.p[0] = round == 0 ? (guess.begin + guess.end) / 2 : last.p[0];
      trial.p[1] = scale * (round == 0 ? way * (guess.end - guess.begin) / float(layout.modules.size()) : last.p[1]);
      const float f = fit.refine(trial, Blur(kSigmas.back()), 1.0f, 2);
      if (f > score) score = f, chain = trial;
    }
    g = chain, sigma = kSigmas.back();
    for (auto s = kSigmas.rbegin() + 1; s != kSigmas.rend(); ++s) {
      const float f = fit.refine(chain, Blur(*s), 0.5f, 2);
      if (f > score) score = f, g = chain, sigma = *s;
    }
    if (score < (round == 0 ? kStartFit : kMinFit - 0.1f)) return std::nullopt;
    const Blur blur(sigma);
    fit.fit(g, blur);
    auto next = fit.bestDigits(blur);
    if (next == digits) break;
    digits = std::move(next);
  }
  // Modules narrower than a pixel cannot show their digits.
  if (std::abs(g.p[1]) < 1.0f) return std::nullopt;
  auto code = textOf(family, digits);
  if (!code) return std::nullopt;
  const auto layout = layoutOf(*code);
  if (!layout || linesShowing(img, *layout, guess, rules) < rules.lines) return std::nullopt;
  return code;
}

}  // namespace

std::optional<DecodedCode> EanReadIn(LumImage img, const BarRegion& region, const EvidenceRules& rules) {
  if (img.width < 8 || img.height < 8) return std::nullopt;
  const Box& b = region.box;
  const Axis axis{float(b.x0 + b.x1) / 2, float(b.y0 + b.y1) / 2, region.ux, region.uy};
  // Two lines: the run of edges through the box's centre, the symbol's ends within a few
  // modules, and the box's whole extent across the bars, which a turned symbol fills only in
  // part, with the symbol's length anything from 0.42 to 1.06 times it.
  float lo = 0, hi = 0;
  for (const CodePoint& c : CornersOf(b)) {
    const float s = (float(c.x) - axis.cx) * axis.ux + (float(c.y) - axis.cy) * axis.uy;
    lo = std::min(lo, s), hi = std::max(hi, s);
  }
  const std::pair<float, float> across{axis.ux, axis.uy};
  std::vector<std::pair<Guess, std::span<const float>>> guesses = {{{axis, lo, hi, across}, kWideScales}};
  if (auto edges = edgeExtent(img, axis, hi - lo))
    guesses.insert(guesses.begin(), {{axis, edges->first, edges->second, across}, kScales});
  const Profile profile = profileAlong(img, axis, lo - (hi - lo) * 0.5f, hi + (hi - lo) * 0.5f);
  // Every family either way on every line, side by side on the worker pool; two different
  // texts read nothing.
  constexpr std::array<CodeFormat, 3> kFamilies = {CodeFormat::kEAN13, CodeFormat::kEAN8, CodeFormat::kUPCE};
  const int tries = int(guesses.size() * kFamilies.size() * 2);
  std::vector<std::optional<DecodedCode>> codes(static_cast<std::size_t>(tries));
  const auto wayOf = [](std::size_t k) { return k % 2 == 0 ? 1.0f : -1.0f; };
  ParallelFor(
      tries, std::size_t(tries) * profile.values.size() * 10000 + ParallelWork(),
      [&](int begin, int end) {
        for (auto k = std::size_t(begin); k < std::size_t(end); ++k) {
          const auto& [guess, scales] = guesses[k / (2 * kFamilies.size())];
          codes[k] = readAlong(img, profile, guess, kFamilies[k / 2 % kFamilies.size()], wayOf(k), scales, rules);
        }
      },
      1);
  std::optional<DecodedCode> found;
  const Guess* foundOn = nullptr;
  float foundWay = 1;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    if (!codes[k]) continue;
    if (found && found->text != codes[k]->text) return std::nullopt;
    if (!found) found = std::move(codes[k]), foundOn = &guesses[k / (2 * kFamilies.size())].first, foundWay = wayOf(k);
  }
  if (!found) return std::nullopt;
  // Where it was read: the line's ends, a quarter of the box's height along the bars either side.
  const Guess& guess = *foundOn;
  const float vx = -axis.uy, vy = axis.ux;
  const float h = 0.25f * (std::abs(vx) * float(b.x1 - b.x0) + std::abs(vy) * float(b.y1 - b.y0));
  const auto point = [&](float s, float t) {
    return CodePoint{int(std::lround(axis.cx + s * axis.ux + t * vx)),
                     int(std::lround(axis.cy + s * axis.uy + t * vy))};
  };
  const float s0 = foundWay > 0 ? guess.begin : guess.end, s1 = foundWay > 0 ? guess.end : guess.begin;
  found->position = {point(s0, -h), point(s1, -h), point(s1, h), point(s0, h)};
  return found;
}

std::optional<DecodedCode> EanReread(LumImage img, const CodeRead& read, const EvidenceRules& rules) {
  if (!layoutOf(read.code) || img.width < 8 || img.height < 8) return std::nullopt;
  for (const Guess& guess : guessesOf(img, read)) {
    auto code = settle(img, guess, read.code, kMinFit, rules);
    if (code && code->text != read.code.text) {
      code->position = read.code.position;
      return code;
    }
  }
  return std::nullopt;
}

std::vector<bool> EanModules(const DecodedCode& code) {
  auto l = layoutOf(code);
  return l ? l->modules : std::vector<bool>{};
}

int EanEvidence(LumImage img, const CodeRead& read, const EvidenceRules& rules) {
  const auto layout = layoutOf(read.code);
  if (!layout || img.width < 8 || img.height < 8) return 0;
  int best = 0;
  for (const Guess& g : guessesOf(img, read)) {
    best = std::max(best, linesShowing(img, *layout, g, rules));
    if (best >= rules.lines) break;
  }
  return best;
}

bool EvidenceHolds(LumImage img, const CodeRead& read, const EvidenceRules& rules) {
  if (!rules.check) return true;
  switch (read.code.format) {
    case CodeFormat::kEAN13:
    case CodeFormat::kUPCA:
    case CodeFormat::kEAN8:
    case CodeFormat::kUPCE: return EanEvidence(img, read, rules) >= rules.lines;
    default: return true;
  }
}

}  // namespace tamrix::media::detail
