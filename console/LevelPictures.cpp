/*
 * Builds the two level pictures from letter maps held in the source. The first call of
 * LevelPictures runs both maps through FromMap, which asks Colour for the value of each letter;
 * later calls return the same array.
 */
#include "console/LevelPictures.h"

#include <cstdint>

namespace console {
namespace {

// W white, L light grey, D dark grey, K black, R red; column 0 at the left, row 0 at the top.
constexpr const char* kRing[kLevelPictureSize] = {
    "WWWWWWWWWWWWWWWWWWWL", "WLLLLLLLLLLLLLLLLLLD", "WLLLLLLDDDDDDLLLLLLD", "WLLLLDDKKKKKKDDLLLLD",
    "WLLLDKKKKKKKKKKLLLLD", "WLLDKKKKKWWKKKKKWLLD", "WLLDKKKWWLLWWKKKWLLD", "WLDKKKWLLLLLLDKKKWLD",
    "WLDKKKWLLLLLLDKKKWLD", "WLDKKWLLLLLLLLDKKWLD", "WLDKKWLLLLLLLLDKKWLD", "WLDKKKWLLLLLLDKKKWLD",
    "WLDKKKWLLLLLLDKKKWLD", "WLLDKKKDDLLDDKKKWLLD", "WLLDKKKKKDDKKKKKWLLD", "WLLLLKKKKKKKKKKWLLLD",
    "WLLLLWWKKKKKKWWLLLLD", "WLLLLLLWWWWWWLLLLLLD", "WLLLLLLLLLLLLLLLLLLD", "LDDDDDDDDDDDDDDDDDDD",
};

// Dark grey above and left of the red, white below and right of it, make the plus look sunken.
constexpr const char* kPlus[kLevelPictureSize] = {
    "WWWWWWWWWWWWWWWWWWWL", "WLLLLLLLLLLLLLLLLLLD", "WLLLLLLLLLLLLLLLLLLD", "WLLLLLLLLLLLLLLLLLLD",
    "WLLLLLLLDDDLLLLLLLLD", "WLLLLLLLDRRWLLLLLLLD", "WLLLLLLLDRRWLLLLLLLD", "WLLLLLLLDRRWLLLLLLLD",
    "WLLLDDDDDRRLDDDLLLLD", "WLLLDRRRRRRRRRRWLLLD", "WLLLDRRRRRRRRRRWLLLD", "WLLLLWWWLRRWWWWWLLLD",
    "WLLLLLLLDRRWLLLLLLLD", "WLLLLLLLDRRWLLLLLLLD", "WLLLLLLLDRRWLLLLLLLD", "WLLLLLLLLWWWLLLLLLLD",
    "WLLLLLLLLLLLLLLLLLLD", "WLLLLLLLLLLLLLLLLLLD", "WLLLLLLLLLLLLLLLLLLD", "LDDDDDDDDDDDDDDDDDDD",
};

std::uint32_t Colour(char letter) {
  switch (letter) {
    case 'W': return 0xFFFFFF;
    case 'L': return 0xC0C0C0;
    case 'D': return 0x808080;
    case 'K': return 0x000000;
    // Any letter without a case also lands here, so a mistyped one shows as a red pixel.
    default: return 0xFF0000;  // R
  }
}

// The parameter type fixes the number of rows, not their length: each string needs 20 letters,
// since x runs to 19 unchecked. The row comes first: kPlus[5][9] is R, so the pixel at x 9, y 5 is
// red.
ui::Bitmap FromMap(const char* const (&rows)[kLevelPictureSize]) {
  ui::Bitmap bitmap(kLevelPictureSize, kLevelPictureSize);
  for (int y = 0; y < kLevelPictureSize; ++y)
    for (int x = 0; x < kLevelPictureSize; ++x) bitmap.setPixel(x, y, Colour(rows[y][x]));
  return bitmap;
}

}  // namespace

const std::array<ui::Bitmap, 2>& LevelPictures() {
  static const std::array<ui::Bitmap, 2> pictures = {FromMap(kRing), FromMap(kPlus)};
  return pictures;
}

}  // namespace console
