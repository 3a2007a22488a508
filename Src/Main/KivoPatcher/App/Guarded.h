#pragma once
// Guarded<T>: a value that one thread replaces while others read it, with a lock of its own. Get
// answers a copy, Set replaces the value, Read runs a function on the value under the lock (for a
// reader that needs more than a copy's worth at once). Every operation may be called from any thread;
// the function given to Read must not call back into the same object.
#include <mutex>
#include <utility>

template <typename T> class Guarded
{
public:
    T Get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void Set(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }
    template <typename Function> auto Read(Function&& function) const
    {
        std::lock_guard lock(m_mutex);
        return std::forward<Function>(function)(static_cast<const T&>(m_value));
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};
