#pragma once
// The open objects behind a service's handles. A handle is a number never
// used twice, so a stale handle is recognised instead of reaching a closed
// object.
//
// Thread contract: every member may be called from any thread, and each one
// holds the table's own lock for as long as it runs, no longer. find()
// therefore hands out an entry that the table no longer guards: a caller
// uses it only where nobody can remove it meanwhile, and each service says
// who may remove (the wave services: only the main thread closes devices).
// visit() runs its function under the lock, for work that must not meet a
// removal; the function must not call back into the table.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

template <typename Handle, typename Value> class HandleTable
{
public:
    // Handles count from 1, leaving out [reservedFrom, reservedTo): numbers
    // the platform gives a meaning of its own.
    explicit HandleTable(std::uintptr_t reservedFrom = 0, std::uintptr_t reservedTo = 0)
        : m_reservedFrom(reservedFrom), m_reservedTo(reservedTo)
    {
    }

    Handle add(Value value)
    {
        std::lock_guard lock(m_mutex);
        if (++m_last >= m_reservedFrom && m_last < m_reservedTo) m_last = m_reservedTo;
        const Handle handle = toHandle(m_last);
        m_entries.emplace(handle, std::move(value));
        return handle;
    }

    // The entry, or null; see the thread contract above.
    Value* find(Handle handle)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(handle);
        return it == m_entries.end() ? nullptr : &it->second;
    }

    template <typename Function> bool visit(Handle handle, Function&& function)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(handle);
        if (it == m_entries.end()) return false;
        function(it->second);
        return true;
    }

    bool contains(Handle handle) const
    {
        std::lock_guard lock(m_mutex);
        return m_entries.count(handle) != 0;
    }

    // Forgets the entry and hands it over (to be destroyed outside the
    // lock); nothing for a handle not in the table.
    std::optional<Value> remove(Handle handle)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(handle);
        if (it == m_entries.end()) return std::nullopt;
        std::optional<Value> removed(std::move(it->second));
        m_entries.erase(it);
        return removed;
    }

    std::vector<Handle> handles() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<Handle> all;
        for (const auto& entry : m_entries)
            all.push_back(entry.first);
        return all;
    }

    bool empty() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries.empty();
    }

private:
    static Handle toHandle(std::uintptr_t number)
    {
        if constexpr (std::is_pointer_v<Handle>)
            return reinterpret_cast<Handle>(number);
        else
            return static_cast<Handle>(number);
    }

    mutable std::mutex m_mutex;
    std::map<Handle, Value> m_entries;
    std::uintptr_t m_last = 0;
    const std::uintptr_t m_reservedFrom;
    const std::uintptr_t m_reservedTo;
};
