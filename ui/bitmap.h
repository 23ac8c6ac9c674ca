// An opaque RGB bitmap, 0xRRGGBB per pixel, row 0 at the top.
#pragma once

#include <cstdint>
#include <vector>

namespace ui {

class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(int width, int height, std::uint32_t fill = 0)
      : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, fill) {}

  int width() const { return width_; }
  int height() const { return height_; }
  std::uint32_t pixel(int x, int y) const { return pixels_[index(x, y)]; }
  void setPixel(int x, int y, std::uint32_t rgb) { pixels_[index(x, y)] = rgb; }
  const std::vector<std::uint32_t>& pixels() const { return pixels_; }

  bool operator==(const Bitmap&) const = default;

 private:
  std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }

  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> pixels_;
};

}  // namespace ui
