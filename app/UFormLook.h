#pragma once
// The look and manners the forms share: the font their fixed placements were made for, placing
// a control at a fixed rectangle within its parent, and how their push buttons take the keys.
// The log's font is the log view's own.

#include <QFont>

class QPushButton;
class QWidget;

// Left, top, width and height in pixels, within the parent.
struct TPlacement {
  int Left, Top, Width, Height;
};

void Place(QWidget* Widget, TPlacement P);

// The forms' font: MS Sans Serif where installed, else the system's sans-serif at 11 pixels,
// condensed where it is wider than MS Sans Serif so the captions fit their places.
QFont FormFont();

// The push-button manners of the three forms: while Button has the focus, Enter presses it (as
// Space does already) and it is drawn as the default button; without the focus it is never
// drawn so, so no form shows a default button while the focus is in a box. Call once for each
// button, before it is shown; the button owns what this installs.
void PressWhenFocused(QPushButton* Button);
