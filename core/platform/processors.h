#pragma once

namespace kz::Processors {

// The machine's logical processors, across every processor group; at least 1.
int LogicalCount();

}  // namespace kz::Processors
