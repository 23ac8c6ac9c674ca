/*
 * Makes a GDI font the first time a face and height are asked for and returns the same handle
 * afterwards. The cache owns the handles and deletes them at its end, so callers must not delete
 * them or outlive it.
 */
#include "ui/win32/font_cache.h"

namespace ui::win32 {

FontCache::~FontCache() {
  for (auto& [key, font] : fonts_) DeleteObject(font);
}

HFONT FontCache::get(const FontSpec& font) {
  auto key = std::make_pair(font.name, font.height);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  HFONT made = CreateFontA(font.height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, font.name.c_str());
  fonts_.emplace(key, made);
  return made;
}

}  // namespace ui::win32
