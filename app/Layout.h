#pragma once
// Where the two windows' controls lie, in pixels at 96 dots per inch from the
// top-left of the client area, or of the control that holds them; both faces
// place their controls from here.

struct TPlace {
    int Left, Top, Width, Height;
};

namespace Form1Layout
{
constexpr int ClientWidth = 265, ClientHeight = 111;
constexpr TPlace Button1{8, 80, 75, 25};
constexpr TPlace GroupBox1{8, 8, 129, 65};
constexpr TPlace Label1{8, 24, 90, 24}; // in GroupBox1
constexpr TPlace RadioGroup1{144, 8, 113, 65};
constexpr TPlace Shape1{152, 84, 20, 20};
constexpr TPlace Label2{176, 84, 54, 20};
// Character heights: the window's font, Label1's and Label2's (bold).
constexpr int FontHeight = 11, Label1FontHeight = 19, Label2FontHeight = 16;
constexpr int ShapePenWidth = 2;
} // namespace Form1Layout

namespace Form2Layout
{
constexpr int ClientWidth = 296, ClientHeight = 177;
constexpr TPlace TabControl1{8, 8, 281, 129};
constexpr TPlace Label1{8, 8, 84, 13}; // in TabControl1, as are Label2 and Label3
constexpr TPlace Label2{8, 72, 88, 13};
constexpr TPlace Label3{152, 72, 116, 13};
constexpr TPlace Edit1{16, 32, 241, 21};
constexpr TPlace Button1{264, 32, 17, 21};
constexpr TPlace ComboBox1{16, 96, 129, 21};
constexpr TPlace SpinEdit1{160, 96, 121, 22};
constexpr TPlace BitBtn1{128, 144, 75, 25};
constexpr TPlace BitBtn2{214, 144, 75, 25};
constexpr int FontHeight = 11;
} // namespace Form2Layout
