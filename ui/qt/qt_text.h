// The window layer's texts are 8-bit Latin-1, as the console's typed characters are; Qt's are
// Unicode.
#pragma once

#include <QString>
#include <string>

namespace ui {

inline QString ToQString(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Characters outside Latin-1 become '?'.
inline std::string FromQString(const QString& text) { return text.toLatin1().toStdString(); }

}  // namespace ui
