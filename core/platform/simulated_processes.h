#pragma once
// The simulated machine's Windows processes alone, without the host's: what
// a Windows program sees running on that machine. Only the Linux build has
// them (process_control_sim.cpp).
#include <vector>

#include "core/platform/process_control.h"

namespace kz::SimulatedProcesses {

// The processes of the machine document, with their figures, in its order.
std::vector<ProcessControl::ProcessFacts> Snapshot();

}  // namespace kz::SimulatedProcesses
