// GDI fonts by face and height, made once and shared by every control that uses them.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <utility>

#include "ui/ui.h"

namespace ui::win32 {

class FontCache {
 public:
  FontCache() = default;
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;
  ~FontCache();

  // CreateFont with the font's negative height: a character height in pixels.
  HFONT get(const FontSpec& font);

 private:
  std::map<std::pair<std::string, int>, HFONT> fonts_;
};

}  // namespace ui::win32
