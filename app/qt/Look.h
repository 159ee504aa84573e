#pragma once
// The program's classic desktop look, shared by its own windows: the
// "MS Sans Serif" font (shown as Liberation Sans) and Qt's "Windows" style.

class QFont;
class QWidget;

// The classic font at pixelSize. A window takes it (setFont) before its
// controls are made, which then inherit it as they are made: made first, they
// would be measured in the desktop's font, which Qt would load for that alone.
QFont classicFont(int pixelSize, bool bold = false);

// Gives the widget and everything it holds now Qt's "Windows" style. Call it
// once the window's controls exist: a style does not reach children added
// later.
void applyClassicStyle(QWidget& widget);
