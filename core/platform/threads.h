#pragma once
// The calling thread's name (shown by debuggers and process tools) and
// priority.
#include <string_view>

namespace kz::Threads {

void NameCurrent(std::string_view name);

// The highest normal thread priority; false when the system refused it.
bool RaiseCurrentToHighest();

}  // namespace kz::Threads
