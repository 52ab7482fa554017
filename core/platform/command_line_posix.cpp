/*
 * Copies argv from index 1; a null argv gives an empty list, a null entry an empty string.
 */
#include "core/platform/command_line.h"

namespace kz::CommandLine {

std::vector<std::string> Arguments(int argc, char** argv) {
    std::vector<std::string> out;
    for (int i = 1; i < argc && argv; ++i) out.emplace_back(argv[i] ? argv[i] : "");
    return out;
}

}  // namespace kz::CommandLine
