/*
 * Draws a cached image and turns the panel's press and release calls into click and double-click
 * handlers.
 */
#include "ui/qt/qt_picture.h"

#include <QPainter>

#include "ui/qt/qt_accessible.h"
#include "ui/qt/qt_ui.h"

namespace ui {

void QtPicture::pictureChanged() {
  image_ = application().imageOf(picture());
  redraw();
}

void QtPicture::accessibleTextChanged() { AnnounceAccessibleChange(*this); }

void QtPicture::hintChanged() { AnnounceDescriptionChange(*this); }

void QtPicture::paint(QPainter& painter) { painter.drawImage(box().left, box().top, image_); }

void QtPicture::press(bool doubleClick) {
  // A double-click arrives as press(false), release, press(true), release: one onClick, then one
  // onDblClick.
  armed_ = !doubleClick;
  // The second press of a double-click is the double-click itself; its release does nothing.
  if (doubleClick)
    application().dispatch([this] {
      if (onDblClick) onDblClick(this);
    });
}

void QtPicture::release(bool over) {
  const bool clicked = armed_ && over;
  // Cleared before the handler runs, and also after a release outside, so another click needs a
  // new press.
  armed_ = false;
  if (clicked) activate();
}

void QtPicture::activate() {
  application().dispatch([this] {
    if (onClick) onClick(this);
  });
}

}  // namespace ui
