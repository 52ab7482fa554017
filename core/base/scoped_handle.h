#pragma once
// One owner type for every operating-system handle the backends hold
// (Windows kernel handles, registry keys, POSIX descriptors). `Traits` names
// the handle type, its "none" value, what counts as valid and how it closes:
//   struct Traits { using Type = ...; static Type None(); static bool Valid(Type); static void Close(Type); };
#include <utility>

namespace kz {

template <class Traits>
class ScopedHandle {
public:
    using Type = typename Traits::Type;

    ScopedHandle() = default;
    explicit ScopedHandle(Type h) : h_(h) {}
    ~ScopedHandle() { Reset(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ScopedHandle(ScopedHandle&& o) noexcept : h_(o.Release()) {}
    ScopedHandle& operator=(ScopedHandle&& o) noexcept {
        if (this != &o) Reset(o.Release());
        return *this;
    }

    Type Get() const { return h_; }
    bool Valid() const { return Traits::Valid(h_); }
    // Where a system call writes a new handle; the old one is closed first.
    Type* Out() {
        Reset();
        return &h_;
    }
    // Gives the handle up without closing it.
    Type Release() { return std::exchange(h_, Traits::None()); }
    // Closes the held handle (when valid) and takes `h`.
    void Reset(Type h = Traits::None()) {
        if (Traits::Valid(h_)) Traits::Close(h_);
        h_ = h;
    }

private:
    Type h_ = Traits::None();
};

}  // namespace kz
