#pragma once
#include <string>

namespace kz {

// One kind of trouble found in the event logs: the rule's texts, how many
// matching events there were (1 to 200) and the newest one's time and first
// message line.
struct HealthEvent {
    std::string Category;
    std::string Severity;  // "bad", "warn" or "info"
    std::string Title;
    std::string Detail;  // the newest event's first message line, at most 200 units plus "…"
    int Count = 0;
    std::string Last;  // local time of the newest event, "yyyy-MM-dd HH:mm"
    std::string Advice;

    friend bool operator==(const HealthEvent&, const HealthEvent&) = default;
};

}  // namespace kz
