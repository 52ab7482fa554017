#pragma once

namespace kz::Program {

// Hands the lower subsystems the parts of the higher ones they use: the
// turbo's DNS flush and app closing, and the memory trim's list of games to
// spare. Called once
// at start, before any road runs.
void InstallCompanions();

}  // namespace kz::Program
