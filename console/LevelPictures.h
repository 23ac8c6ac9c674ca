// The two 20 x 20 level pictures: a black ring for level 0, a red plus for level 1, both
// engraved into a raised light-grey tile.
#pragma once

#include <array>

#include "ui/bitmap.h"

namespace console {

inline constexpr int kLevelPictureSize = 20;

// Index 0: the ring; index 1: the plus.
const std::array<ui::Bitmap, 2>& LevelPictures();

}  // namespace console
