// The noise of RandBG planned before it is drawn: the random elements and the values drawn for
// them, in drawing order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamrix::media::detail {

// One random noise element of RandBG, with the values drawn for it.
struct NoiseElement {
  enum Kind { Dot, Line, Circle, Rect, None } kind = None;
  double x = 0, y = 0;  // position
  std::string color;    // RandColor()
  double size = 0;      // 1 + u * (1.5 * level + 7)
  double lineWidth = 0; // 0.5 + u * (0.3 * level + 0.5)
  double a = 0, b = 0;  // Line: end point; Circle: radius in a; Rect: width and height
  double length = 0;    // Line: its length
};

// The elements RandBG draws on a width x height canvas, in drawing order.
std::vector<NoiseElement> PlanNoise(int width, int height, std::int64_t level);

}  // namespace tamrix::media::detail
