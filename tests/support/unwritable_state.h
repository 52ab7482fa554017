#pragma once
// The state document made unwritable while it stays readable: a folder where
// its temporary file goes, so that no save can replace it. (A folder in the
// document's own place makes it unreadable as well.)
#include <filesystem>
#include <system_error>

#include "core/storage/paths.h"

namespace kz::test {

inline std::filesystem::path StateTemp() {
    std::filesystem::path temp = Paths::StateFile();
    temp += ".tmp";
    return temp;
}

inline void MakeStateUnwritable() {
    std::error_code ec;
    std::filesystem::create_directories(StateTemp(), ec);
}

inline void MakeStateWritable() {
    std::error_code ec;
    std::filesystem::remove_all(StateTemp(), ec);
}

// Unwritable for the life of the object.
class UnwritableState {
public:
    UnwritableState() { MakeStateUnwritable(); }
    ~UnwritableState() { MakeStateWritable(); }
    UnwritableState(const UnwritableState&) = delete;
    UnwritableState& operator=(const UnwritableState&) = delete;
};

}  // namespace kz::test
