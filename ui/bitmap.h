// An opaque RGB bitmap, 0xRRGGBB per pixel, row 0 at the top. Copies share their pixels until
// one of them is changed, as the platform's bitmaps do: the 192 indicators that show one of two
// level pictures hold two pictures' pixels, not 192.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ui {

class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(int width, int height, std::uint32_t fill = 0)
      : width_(width),
        height_(height),
        pixels_(std::make_shared<Pixels>(static_cast<std::size_t>(width) * height, fill)) {}

  int width() const { return width_; }
  int height() const { return height_; }
  std::uint32_t pixel(int x, int y) const { return (*pixels_)[index(x, y)]; }
  void setPixel(int x, int y, std::uint32_t rgb) {
    if (pixels_.use_count() > 1) pixels_ = std::make_shared<Pixels>(*pixels_);
    (*pixels_)[index(x, y)] = rgb;
  }
  const std::vector<std::uint32_t>& pixels() const { return pixels_ ? *pixels_ : kNoPixels; }
  // True when both are copies of one bitmap, unchanged since.
  bool sharesPixels(const Bitmap& other) const { return pixels_ == other.pixels_; }

  bool operator==(const Bitmap& other) const {
    return width_ == other.width_ && height_ == other.height_ &&
           (sharesPixels(other) || pixels() == other.pixels());
  }

 private:
  using Pixels = std::vector<std::uint32_t>;
  static inline const Pixels kNoPixels;

  std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }

  int width_ = 0;
  int height_ = 0;
  std::shared_ptr<Pixels> pixels_;
};

}  // namespace ui
