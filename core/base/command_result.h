#pragma once
#include <string>
#include <utility>

namespace kz {

// The outcome of one outside command. Code is the program's exit code, or -1
// when it could not be started, ran past its time-out or its output could not
// be collected; then Output is empty and Error holds the reason.
struct CommandResult {
    int Code = -1;
    std::string Output;
    std::string Error;

    bool Ok() const { return Code == 0; }

    friend bool operator==(const CommandResult&, const CommandResult&) = default;

    // A result for a command that produced no exit code.
    static CommandResult Failed(std::string reason) { return CommandResult{-1, std::string(), std::move(reason)}; }
};

}  // namespace kz
