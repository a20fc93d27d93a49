// Colour strings: parsing, random colour strings and making a colour string current.
#include "tamrix/media/util.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>

#include "tamrix/media/canvas.hpp"
#include "tamrix/rand/rand.hpp"

namespace tamrix::media {
namespace {

// The byte that the two upper-case hexadecimal digits name.
std::uint8_t pairByte(char hi, char lo) {
  const char text[2] = {hi, lo};
  std::uint8_t byte = 0;
  (void)std::from_chars(text, text + sizeof text, byte, 16);
  return byte;
}

}  // namespace

Color ParseColor(std::string_view hex) {
  if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
  // At most 8 digits are meaningful; anything longer is invalid anyway.
  if (hex.size() > 8) return {};
  std::array<char, 8> d{};
  for (std::size_t i = 0; i < hex.size(); ++i) {
    char c = hex[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return {};
    d[i] = c;
  }
  std::array<char, 8> full{};
  std::size_t n = hex.size();
  switch (n) {
    case 3:
    case 4:
      for (std::size_t i = 0; i < n; ++i) full[2 * i] = full[2 * i + 1] = d[i];
      n *= 2;
      break;
    case 6:
    case 8: full = d; break;
    default: return {};
  }
  Color c;
  c.r = pairByte(full[0], full[1]);
  c.g = pairByte(full[2], full[3]);
  c.b = pairByte(full[4], full[5]);
  c.a = n == 8 ? pairByte(full[6], full[7]) : std::uint8_t(255);
  return c;
}

std::string RandColor() {
  const auto r = unsigned(rand::Int(256));
  const auto g = unsigned(rand::Int(256));
  const auto b = unsigned(rand::Int(256));
  const auto a = unsigned(105 + rand::Int(151));
  return fmt::format("#{:02X}{:02X}{:02X}{:02X}", r, g, b, a);
}

void SetColor(Canvas& c, std::string_view hex) {
  c.lastColor = std::string(hex);
  c.dc.setColor(ParseColor(hex));
}

}  // namespace tamrix::media
