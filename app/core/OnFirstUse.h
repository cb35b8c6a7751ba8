// A member object made the first time it is used.
#pragma once

#include <functional>
#include <utility>

// Holds a pointer to an object that its maker builds on the first access
// through ->, get() or the conversion to T*. built() answers the object
// without making it, for code that only needs to act on an object that
// exists (closing a dialog that was never opened). The holder owns
// nothing: the made object has a parent that deletes it.
template <class T>
class OnFirstUse {
public:
    OnFirstUse() = default;
    OnFirstUse(const OnFirstUse&) = delete;
    OnFirstUse& operator=(const OnFirstUse&) = delete;

    // wire runs once the object is held, so that it may use this holder.
    void setMaker(std::function<T*()> maker, std::function<void(T*)> wire = nullptr)
    {
        make = std::move(maker);
        after = std::move(wire);
    }

    T* get() const
    {
        if (!object && make) {
            auto maker = std::move(make);
            auto wire = std::move(after);
            make = nullptr;
            after = nullptr;
            object = maker();
            if (object && wire)
                wire(object);
        }
        return object;
    }
    T* operator->() const { return get(); }
    operator T*() const { return get(); }

    T* built() const { return object; }

    // An object made elsewhere takes the place of the maker's.
    OnFirstUse& operator=(T* made)
    {
        object = made;
        make = nullptr;
        after = nullptr;
        return *this;
    }

private:
    mutable std::function<T*()> make;
    mutable std::function<void(T*)> after;
    mutable T* object = nullptr;
};
