/*
 * Counts the live test scopes instead of setting a flag, so overlapping scopes keep every folder
 * accepted until the last one ends.
 */
#include <atomic>

#include "core/performance/frame_tool.h"

namespace kz::FrameTool {
namespace {

std::atomic<int> g_acceptAny{0};

}  // namespace

bool FolderAccepted(const std::filesystem::path& folder) {
    return g_acceptAny.load() > 0 || FolderIsSecured(folder);
}

ScopedAcceptAnyFolderForTests::ScopedAcceptAnyFolderForTests() {
    ++g_acceptAny;
}

ScopedAcceptAnyFolderForTests::~ScopedAcceptAnyFolderForTests() {
    --g_acceptAny;
}

}  // namespace kz::FrameTool
