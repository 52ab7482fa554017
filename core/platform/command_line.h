#pragma once
#include <string>
#include <vector>

namespace kz::CommandLine {

// The process's arguments after the program name, as UTF-8. Windows reads
// the wide command line (CommandLineToArgvW), since main's argv is in the
// ANSI code page and loses every other character; elsewhere argv as given.
std::vector<std::string> Arguments(int argc, char** argv);

}  // namespace kz::CommandLine
