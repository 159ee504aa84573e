#pragma once
// Holds off the machine's idle suspend for as long as it lives, and nothing
// else: never the screen lock or its blanking, never a suspend the user asks
// for. Nothing waits for the answer. On Linux the desktop portal
// (org.freedesktop.portal.Inhibit, its suspend flag alone) is asked, and
// where none answers logind's "idle" inhibitor, over D-Bus on a thread of
// the hold's own (linux/services/SuspendHold.cpp); on Windows the calling
// thread's execution state holds the system up (win/services/SuspendHold.cpp).
// Either hold dies with the process.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

class SuspendHold
{
public:
    // Who holds the suspend off.
    enum class Holder { Asking, Portal, Logind, System, None };

    // `reason` is what the desktop shows ("Grabando sonido"); `window` the
    // portal's identifier of the window that asks ("x11:1a2b"), empty for
    // none. `answered` is told once, on any thread, when holder() is known.
    SuspendHold(const std::string& reason, const std::string& window,
                std::function<void()> answered);
    // Lets the suspend come again, without waiting for the desktop.
    ~SuspendHold();
    SuspendHold(const SuspendHold&) = delete;
    SuspendHold& operator=(const SuspendHold&) = delete;

    // Any thread.
    Holder holder() const
    {
        std::lock_guard lock(m_mutex);
        return m_holder;
    }
    // Why none holds it, once holder() is None.
    std::string problem() const
    {
        std::lock_guard lock(m_mutex);
        return m_problem;
    }

    struct Desktop;

private:
    void answer(Holder holder, const std::string& problem)
    {
        {
            std::lock_guard lock(m_mutex);
            m_holder = holder;
            m_problem = problem;
        }
        if (m_answered) m_answered();
    }

    const std::function<void()> m_answered;
    mutable std::mutex m_mutex;
    Holder m_holder = Holder::Asking;
    std::string m_problem;
    // What the platform holds; on Linux, last: its thread ends first.
    std::unique_ptr<Desktop> m_desktop;
};
