// The Qt font for a font of the window's design.
#pragma once

#include <QFont>

#include "ui/ui.h"

namespace ui {

// The named family at the given pixel size; where the family is missing, the nearest sans serif
// of the same size.
QFont ToQFont(const FontSpec& design);

}  // namespace ui
