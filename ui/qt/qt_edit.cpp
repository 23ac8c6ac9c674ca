#include "ui/qt/qt_edit.h"

#include <QKeyEvent>
#include <limits>

#include "ui/qt/qt_text.h"
#include "ui/qt/qt_ui.h"

namespace ui {
namespace {

constexpr char16_t kBackspace = 0x08;

// The character a key press types, as the typed-character event delivers it: one Latin-1
// character, control characters such as backspace included; 0 for a key that types none.
char16_t TypedCharacter(const QKeyEvent& event) {
  if (event.key() == Qt::Key_Delete) return 0;  // edits the text, but types no character
  const QString text = event.text();
  if (text.size() != 1) return 0;
  const char16_t code = text.at(0).unicode();
  return code <= 0xFF ? code : 0;
}

}  // namespace

QtEdit::QtEdit(QtApplication& application, QWidget* parent) : QtControl(application, parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMaxLength(std::numeric_limits<int>::max());
}

std::string QtEdit::text() const { return FromQString(QLineEdit::text()); }

void QtEdit::setText(const std::string& text) { QLineEdit::setText(ToQString(text)); }

void QtEdit::selectAll() {
  // Setting the text again drops the edit's undo history, which would otherwise grow with
  // every command for as long as the program runs; the text stays as it is.
  QLineEdit::setText(QLineEdit::text());
  QLineEdit::selectAll();
}

std::string QtEdit::selectedText() const { return FromQString(QLineEdit::selectedText()); }

bool QtEdit::focused() const { return hasFocus(); }

void QtEdit::accessibleTextChanged() { setAccessibleName(ToQString(screenReaderName())); }

void QtEdit::keyPressEvent(QKeyEvent* event) {
  // Alt with a key is a system key: it types no character and the edit does not act on it.
  if (event->modifiers() & Qt::AltModifier) {
    event->ignore();
    return;
  }
  const char16_t typed = TypedCharacter(*event);
  if (typed == 0) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  char key = static_cast<char>(typed);
  bool completed = false;
  application().dispatch([&] {
    if (onKeyPress) onKeyPress(this, key);
    completed = true;
  });
  event->accept();
  // A failed handler, like one that cleared the key, swallows the character.
  if (!completed || key == '\0') return;
  const char16_t result = static_cast<unsigned char>(key);
  if (result == typed) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  // The handler typed another character in place of this one.
  QKeyEvent replaced(event->type(), result == kBackspace ? Qt::Key_Backspace : Qt::Key_unknown,
                     Qt::NoModifier, QString(QChar(result)), event->isAutoRepeat());
  QLineEdit::keyPressEvent(&replaced);
}

}  // namespace ui
