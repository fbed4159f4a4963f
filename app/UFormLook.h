#pragma once
// The look the forms share: the font their fixed placements were made for, and placing a
// control at a fixed rectangle within its parent. The log's font is the log view's own.

#include <QFont>

class QWidget;

// Left, top, width and height in pixels, within the parent.
struct TPlacement {
  int Left, Top, Width, Height;
};

void Place(QWidget* Widget, TPlacement P);

// The forms' font: MS Sans Serif where installed, else the system's sans-serif at 11 pixels,
// condensed where it is wider than MS Sans Serif so the captions fit their places.
QFont FormFont();
