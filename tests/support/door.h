#pragma once
// A door that fakes wait at on their worker until the test opens it, so a
// test can hold a call in flight and look at the page meanwhile.
#include <condition_variable>
#include <mutex>

namespace kz::testing {

struct Door {
    std::mutex lock;
    std::condition_variable opened;
    bool open = true;
    void Close() {
        std::lock_guard guard(lock);
        open = false;
    }
    void Open() {
        {
            std::lock_guard guard(lock);
            open = true;
        }
        opened.notify_all();
    }
    void Pass() {
        std::unique_lock guard(lock);
        opened.wait(guard, [this] { return open; });
    }
};

}  // namespace kz::testing
