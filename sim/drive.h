#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace kz::sim::drive {

// The simulated machine's drives are real folders: "<folder of the machine
// document>/sim_drives/<letter>", so a test's machine keeps its files in the
// test's sandbox and `./dev run` keeps them in the user's data folder. On
// first use the "drive" member of the document ("folders": Windows paths,
// "files": [{"path", "size"}]) and the start-up folder shortcuts are created
// there, so that a fresh machine has something to measure and clean.

// The folder that holds drive `letter` ('C' for "C:").
std::filesystem::path Root(char letter);

// A Windows path "X:\..." as the path of the folder that holds it; nothing
// for any other form, or when ".." would leave the drive.
std::optional<std::filesystem::path> LocalPath(std::string_view windowsPath);

// Creates the drive's seeded folders and files when drive C does not exist yet.
void EnsureCreated();

}  // namespace kz::sim::drive
