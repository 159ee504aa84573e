#pragma once
// What a window tells assistive technology beyond what the system's own
// accessible object for it (oleacc's proxy) finds: its role, a name where its
// text is none, and for a live region how a change is spoken. The window
// answers WM_GETOBJECT for its client area with that proxy, these traits
// over it; everything else (state, value, location, children, actions) stays
// the proxy's.

#include <windows.h>

#include <objbase.h>
#include <oleacc.h>

#include <string>
#include <utility>

// Owns one reference to a COM object.
template <typename Interface> class ComRef
{
public:
    ComRef() = default;
    // Takes over a reference the caller holds.
    explicit ComRef(Interface* object) : m_object(object) {}
    ~ComRef()
    {
        if (m_object) m_object->Release();
    }
    ComRef(ComRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    Interface* get() const { return m_object; }
    Interface* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // For a call that hands out a reference: releases the one held first.
    Interface** put()
    {
        *this = ComRef();
        return &m_object;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

private:
    Interface* m_object = nullptr;
};

// The thread's single-threaded COM apartment, joined for the owner's life.
class ComApartment
{
public:
    ComApartment() : m_joined(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComApartment()
    {
        if (m_joined) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool m_joined;
};

// UI Automation's LiveSetting: how urgently a screen reader speaks a change of
// a live region, whatever has the focus.
enum class Liveness { Off = 0, Polite = 1, Assertive = 2 };

struct AccessibleTraits {
    // An MSAA role (ROLE_SYSTEM_*): Wine's proxy gives every control
    // ROLE_SYSTEM_CLIENT, so each one states its own.
    LONG role;
    // UTF-8; empty: the proxy's, which is the window's text.
    std::string name{};
    Liveness live = Liveness::Off;
};

// From now until the window is destroyed.
void makeAccessible(HWND window, AccessibleTraits traits);

// EVENT_OBJECT_LIVEREGIONCHANGED, Windows 8's: the build asks for Windows 7's
// declarations (_WIN32_WINNT), which lack it, and an older system ignores it.
constexpr DWORD liveRegionChangedEvent = 0x8019;

// Tells assistive technology that `window`'s client area changed: its name
// (EVENT_OBJECT_NAMECHANGE, which Wine does not raise for a new text), or its
// live region (liveRegionChangedEvent), whose name a screen reader then speaks.
void raiseClientEvent(HWND window, DWORD event);
