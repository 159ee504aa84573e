#pragma once
// Owns an open registry key, on every platform.

#include "services/Registry.h"

#include <utility>

// Closes its key at the end of its scope.
class RegKey
{
public:
    RegKey() = default;
    explicit RegKey(HKEY key) : m_key(key) {}
    ~RegKey()
    {
        if (m_key) RegCloseKey(m_key);
    }
    RegKey(RegKey&& other) noexcept : m_key(other.release()) {}
    RegKey& operator=(RegKey&& other) noexcept
    {
        RegKey old(std::exchange(m_key, other.release()));
        return *this;
    }
    HKEY get() const { return m_key; }
    HKEY* out() { return &m_key; }
    HKEY release() { return std::exchange(m_key, nullptr); }

private:
    HKEY m_key = nullptr;
};
