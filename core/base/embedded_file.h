#pragma once
#include <cstddef>

namespace kz {

// One file linked into the executable by the build (see cmake/KzEmbed.cmake).
struct EmbeddedFile {
    const char* name;
    const unsigned char* begin;
    const unsigned char* end;
};

}  // namespace kz
