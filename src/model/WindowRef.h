#pragma once

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <type_traits>

namespace qm {

// A non-owning reference to a window seen through one of the model's narrow interfaces. It
// follows the window's QObject, so a window that has closed and been deleted reads as null
// instead of dangling.
template <typename Interface> class WindowRef {
public:
    WindowRef() = default;
    WindowRef(std::nullptr_t) {}

    template <typename Window> WindowRef(Window* window) : m_object(window), m_view(window)
    {
        static_assert(std::is_base_of_v<QObject, Window> && std::is_base_of_v<Interface, Window>,
                      "the window must be a QObject implementing the interface");
    }

    Interface* get() const { return m_object ? m_view : nullptr; }
    Interface* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    QObject* object() const { return m_object.data(); }

private:
    QPointer<QObject> m_object;
    Interface* m_view = nullptr;
};

} // namespace qm
