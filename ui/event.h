#pragma once
#include <functional>
#include <utility>
#include <vector>

namespace kz::ui {

// A list of handlers that subscribe and unsubscribe by the id Subscribe
// gave. Raise calls the handlers present when it starts, so a handler may
// unsubscribe itself (or another) while it runs.
template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    int Subscribe(Handler handler) {
        const int id = ++lastId_;
        handlers_.emplace_back(id, std::move(handler));
        return id;
    }
    void Unsubscribe(int id) {
        std::erase_if(handlers_, [id](const auto& entry) { return entry.first == id; });
    }
    void Raise(Args... args) const {
        const auto handlers = handlers_;
        for (const auto& [id, handler] : handlers)
            if (Subscribed(id)) handler(args...);
    }
    int Count() const { return static_cast<int>(handlers_.size()); }

private:
    bool Subscribed(int id) const {
        for (const auto& entry : handlers_)
            if (entry.first == id) return true;
        return false;
    }
    std::vector<std::pair<int, Handler>> handlers_;
    int lastId_ = 0;
};

}  // namespace kz::ui
