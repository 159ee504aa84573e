#pragma once
// Where the two windows' controls must lie, in pixels at 96 dots per inch
// from the top-left of the window's client area: the table the GUI tests of
// both faces check. A label may grow wider to show its whole text.

struct ControlCase {
    const char* name;
    int left, top, width, height;
    bool label = false;
};

constexpr int form1ClientWidth = 265, form1ClientHeight = 111;
inline constexpr ControlCase form1Controls[] = {
    {"Button1", 8, 80, 75, 25},       {"GroupBox1", 8, 8, 129, 65},
    {"Label1", 16, 32, 90, 24, true}, {"RadioGroup1", 144, 8, 113, 65},
    {"Shape1", 152, 84, 20, 20},      {"Label2", 176, 84, 54, 20, true},
};

constexpr int form2ClientWidth = 296, form2ClientHeight = 177;
inline constexpr ControlCase form2Controls[] = {
    {"TabControl1", 8, 8, 281, 129},  {"Label1", 16, 16, 84, 13, true},
    {"Label2", 16, 80, 88, 13, true}, {"Label3", 160, 80, 116, 13, true},
    {"Edit1", 16, 32, 241, 21},       {"Button1", 264, 32, 17, 21},
    {"ComboBox1", 16, 96, 129, 21},   {"SpinEdit1", 160, 96, 121, 22},
    {"BitBtn1", 128, 144, 75, 25},    {"BitBtn2", 214, 144, 75, 25},
};
