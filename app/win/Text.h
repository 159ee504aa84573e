#pragma once
// The logic's texts are UTF-8; user32's wide calls take UTF-16.

#include <string>

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
