#pragma once
// The program's classic desktop look, shared by its own windows.

class QWidget;

// Gives the widget and everything it holds now Qt's "Windows" style and the
// "MS Sans Serif" font at 11 px (shown as Liberation Sans). Call it once the
// window's controls exist: a style does not reach children added later.
void applyClassicLook(QWidget& widget);
