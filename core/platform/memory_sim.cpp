// The Linux build's memory is the simulated machine's, as its hardware is:
// the figures its memory calls change (a trim frees memory there), not the
// host's.
#include "core/platform/memory.h"
#include "sim/machine.h"
#include "sim/memory.h"

namespace kz::Memory {

Info Status() {
    const sim::memory::Figures figures =
        sim::Machine::Read([](const JsonValue& doc) { return sim::memory::Read(doc); });
    if (figures.TotalBytes == 0) return Info{};
    return FromCounts(figures.TotalBytes, figures.AvailableBytes);
}

}  // namespace kz::Memory
