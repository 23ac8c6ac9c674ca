// What a screen reader sees of the window layer's controls: pictures and speed buttons as toggle
// buttons with their names and states and a default action that acts like a click; the edit
// and the form as Qt describes them, under the names they were given.
#pragma once

class QWidget;

namespace ui {

class Control;

// Makes Qt describe pictures and speed buttons through the interfaces below.
void InstallAccessibleFactory();
// Tells assistive technology that a control's name, state or on/off changed.
void AnnounceAccessibleChange(QWidget* widget, const Control& control);

}  // namespace ui
