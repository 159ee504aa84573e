#include "services/SuspendHold.h"

#include "posix/FileDescriptor.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace
{

// The portal's flag for suspending, alone: not logging out, switching
// users or going idle, which would keep the screen from locking.
constexpr std::uint32_t portalSuspendFlag = 4;
// A portal started on demand takes a second or two to answer the first time.
constexpr std::uint64_t callTimeoutMicroseconds = 10'000'000;

struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;

struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

std::string errorText(int error)
{
    return std::strerror(error < 0 ? -error : error);
}

} // namespace

// The hold's thread: asks, keeps the connection that holds it serviced until
// the hold goes, then lets go. sd-bus objects are used on this thread alone.
struct SuspendHold::Desktop {
    Desktop(SuspendHold& owner, std::string reason, std::string window)
        : m_owner(owner), m_reason(std::move(reason)), m_window(std::move(window)),
          m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_thread([this] { run(); })
    {
    }
    ~Desktop()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake.get(), &one, sizeof one);
        m_thread.join();
    }

    void run()
    {
        std::string portalProblem, logindProblem;
        if (askPortal(portalProblem)) {
            m_owner.answer(Holder::Portal, {});
            hold();
            if (m_released) return;
            // The portal's backend refused after all (one that inhibits idle
            // alone does so): its Request's Response says so.
            portalProblem = m_problem;
        }
        if (!m_released && askLogind(logindProblem)) {
            m_owner.answer(Holder::Logind, {});
            hold();
            return;
        }
        if (!m_released)
            m_owner.answer(Holder::None, "no desktop portal (" + portalProblem +
                                             ") and no logind (" + logindProblem + ") answered");
    }

    // Holds the suspend off until the hold goes, or the portal takes it back,
    // then lets go.
    void hold()
    {
        // The portal holds it for as long as this connection lives: it is
        // read on, so that the bus never finds it stuck.
        while (!m_withdrawn && serve()) {
        }
        if (!m_request.empty() && !m_withdrawn)
            sd_bus_call_method_async(m_bus.get(), nullptr, "org.freedesktop.portal.Desktop",
                                     m_request.c_str(), "org.freedesktop.portal.Request", "Close",
                                     nullptr, nullptr, "");
        // The bus's end flushes the Close; logind's inhibitor goes with its
        // descriptor.
        m_request.clear();
        m_responses.reset();
        m_bus.reset();
        m_inhibitor = FileDescriptor();
    }

    // Calls Method with the arguments Types gives and waits for its reply
    // or the hold's end; false, with why, when there is none to read.
    template <typename... Args>
    bool call(bool system, const char* destination, const char* path, const char* interface,
              const char* method, std::string& problem, sd_bus_message_handler_t read,
              const char* types, Args... args)
    {
        // What the last call heard goes with its bus.
        m_responses.reset();
        m_bus.reset();
        m_withdrawn = false;
        sd_bus* raw = nullptr;
        const int opened = system ? sd_bus_open_system(&raw) : sd_bus_open_user(&raw);
        if (opened < 0) {
            problem =
                std::string(system ? "no system bus: " : "no session bus: ") + errorText(opened);
            return false;
        }
        m_bus.reset(raw);
        sd_bus_set_method_call_timeout(raw, callTimeoutMicroseconds);
        // A portal answers an Inhibit at once and its backend later: a
        // backend that refuses says so in its Request's Response, which only
        // a match made before the call is sure to hear.
        if (!system) {
            sd_bus_slot* responses = nullptr;
            sd_bus_match_signal_async(raw, &responses, nullptr, nullptr,
                                      "org.freedesktop.portal.Request", "Response",
                                      &Desktop::onResponse, nullptr, this);
            m_responses.reset(responses);
        }
        sd_bus_slot* slot = nullptr;
        m_replied = false;
        m_problem.clear();
        if (const int sent = sd_bus_call_method_async(raw, &slot, destination, path, interface,
                                                      method, read, this, types, args...);
            sent < 0) {
            problem = errorText(sent);
            return false;
        }
        const Slot owned(slot);
        while (!m_replied && serve()) {
        }
        problem = m_replied ? m_problem : "the hold ended first";
        return m_replied && m_problem.empty();
    }

    bool askPortal(std::string& problem)
    {
        return call(
            false, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
            "org.freedesktop.portal.Inhibit", "Inhibit", problem,
            [](sd_bus_message* reply, void* self, sd_bus_error*) {
                auto& desktop = *static_cast<Desktop*>(self);
                const char* request = nullptr;
                if (desktop.failed(reply) || sd_bus_message_read(reply, "o", &request) < 0)
                    return desktop.replied("an answer of another form");
                desktop.m_request = request;
                return desktop.replied({});
            },
            "sua{sv}", m_window.c_str(), portalSuspendFlag, 1, "reason", "s", m_reason.c_str());
    }

    bool askLogind(std::string& problem)
    {
        return call(
            true, "org.freedesktop.login1", "/org/freedesktop/login1",
            "org.freedesktop.login1.Manager", "Inhibit", problem,
            [](sd_bus_message* reply, void* self, sd_bus_error*) {
                auto& desktop = *static_cast<Desktop*>(self);
                int fd = -1;
                if (desktop.failed(reply) || sd_bus_message_read(reply, "h", &fd) < 0)
                    return desktop.replied("an answer of another form");
                // The message owns its descriptor: the hold keeps one of its own.
                desktop.m_inhibitor = FileDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
                return desktop.replied(desktop.m_inhibitor.valid() ? std::string()
                                                                   : errorText(errno));
            },
            // What "idle" alone, and "block": never "sleep", which would refuse
            // the suspend the user asks for.
            "ssss", "idle", "Oravel", m_reason.c_str(), "block");
    }

    static int onResponse(sd_bus_message* signal, void* self, sd_bus_error*)
    {
        auto& desktop = *static_cast<Desktop*>(self);
        std::uint32_t response = 0;
        const char* path = sd_bus_message_get_path(signal);
        if (desktop.m_request.empty() || !path || desktop.m_request != path ||
            sd_bus_message_read(signal, "u", &response) < 0 || response == 0)
            return 0;
        desktop.m_withdrawn = true;
        desktop.m_problem = "its backend refused, response " + std::to_string(response);
        return 0;
    }

    // Notes an error reply's name and words; true when the reply is one.
    bool failed(sd_bus_message* reply)
    {
        const sd_bus_error* error = sd_bus_message_get_error(reply);
        if (!error) return false;
        m_problem = std::string(error->name ? error->name : "an error") +
                    (error->message ? std::string(": ") + error->message : "");
        return true;
    }

    int replied(const std::string& problem)
    {
        m_replied = true;
        if (m_problem.empty()) m_problem = problem;
        return 0;
    }

    // Processes one thing the bus has, or waits for one or for the hold's
    // end; false once the hold has ended or the bus has gone.
    bool serve()
    {
        sd_bus* bus = m_bus.get();
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) return false;
        if (processed > 0) return !m_released;
        std::uint64_t until = UINT64_MAX;
        sd_bus_get_timeout(bus, &until);
        int timeout = -1;
        if (until != UINT64_MAX) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const std::uint64_t nowUsec =
                std::uint64_t(now.tv_sec) * 1'000'000 + std::uint64_t(now.tv_nsec) / 1000;
            timeout = until > nowUsec ? int((until - nowUsec + 999) / 1000) : 0;
        }
        pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                         {m_wake.get(), POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return false;
        if (fds[1].revents & POLLIN) m_released = true;
        return !m_released;
    }

    SuspendHold& m_owner;
    const std::string m_reason;
    const std::string m_window;
    Bus m_bus;
    // The portal's Responses, heard for as long as the bus is.
    Slot m_responses;
    // What holds the suspend off: the portal's request, or logind's
    // inhibitor; whether the portal took its hold back.
    std::string m_request;
    bool m_withdrawn = false;
    FileDescriptor m_inhibitor;
    // The latest call's reply, and what was wrong with it.
    bool m_replied = false;
    std::string m_problem;
    bool m_released = false;
    const FileDescriptor m_wake;
    // Last: it ends before anything it uses goes.
    std::thread m_thread;
};

SuspendHold::SuspendHold(const std::string& reason, const std::string& window,
                         std::function<void()> answered)
    : m_answered(std::move(answered)), m_desktop(std::make_unique<Desktop>(*this, reason, window))
{
}

SuspendHold::~SuspendHold() = default;
