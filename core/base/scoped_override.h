#pragma once
#include <utility>

namespace kz {

// Puts a test override in place for the life of the object, then the one
// before. `Set` installs a value and returns the one it replaces.
template <class T, T (*Set)(T)>
class ScopedOverride {
public:
    explicit ScopedOverride(T value) : previous_(Set(std::move(value))) {}
    ~ScopedOverride() { Set(std::move(previous_)); }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    T previous_;
};

}  // namespace kz
