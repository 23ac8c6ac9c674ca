// What a screen reader sees of the window layer's controls: pictures and speed buttons as toggle
// buttons with their names and states and a default action that acts like a click, labels as
// static text, all as children of the panel that paints them; the edit and the form as Qt
// describes them, under the names they were given.
#pragma once

class QAccessibleInterface;

namespace ui {

class QtItem;

// Makes Qt describe forms and panels, and the controls that panels paint, as above.
void InstallAccessibleFactory();
// The interface of a painted control, made when assistive technology first asks for it.
QAccessibleInterface* AccessibleOf(QtItem& item);
// Drops the interface of a painted control that goes away.
void ForgetAccessible(QtItem& item);
// Tells assistive technology, where one listens, that a control's name, state or on/off changed.
void AnnounceAccessibleChange(QtItem& item);
// Tells assistive technology that a control's description (its hint) changed.
void AnnounceDescriptionChange(QtItem& item);

}  // namespace ui
