#include <fstream>
#include <sstream>

#include "core/platform/memory.h"

namespace kz::Memory {

// Linux's own figures: "available" is what the kernel can hand out without
// swapping, the counterpart of Windows' available physical memory.
Info Status() {
    std::ifstream in("/proc/meminfo");
    if (!in) return Info{};
    std::ostringstream text;
    text << in.rdbuf();
    const auto counts = ParseMemInfo(text.str());
    if (!counts) return Info{};
    return FromCounts(counts->TotalBytes, counts->AvailableBytes);
}

}  // namespace kz::Memory
