#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "sim/commands.h"

// Test support for code that runs against the simulated machine.
namespace kz::sim::testing {

// A fresh machine, created from the seed in its own temporary folder, for the
// lifetime of the object: the process-wide Machine uses
// "<folder>/sim_machine.json" and the command record starts empty. On the
// Windows leg the simulated tools the Shell starts as programs use the same
// file, and what they answered joins the record (after this process's own
// sim::Run calls). On
// destruction the machine goes back to the file it used before and the
// folder is removed. One at a time per process (the Machine is process-wide).
class FreshMachine {
public:
    FreshMachine();
    ~FreshMachine();
    FreshMachine(const FreshMachine&) = delete;
    FreshMachine& operator=(const FreshMachine&) = delete;

    const std::filesystem::path& Folder() const { return folder_; }
    std::filesystem::path File() const;

    // The whole state document (a copy).
    JsonValue State() const;
    // One member by JSON pointer ("/system/is_admin", "/power/active"); null when missing.
    JsonValue Get(std::string_view pointer) const;
    // Sets one member by JSON pointer, creating the objects on the way.
    void Set(std::string_view pointer, JsonValue value) const;
    // Deep-merges a fragment in the seed's format (objects key by key, the rest replaced).
    void Merge(const JsonValue& fragment) const;

    // What the command layer answered since the machine was made (or Clear).
    std::vector<RecordedCommand> Commands() const;
    // Whether Commands() holds each call's time-out (not on the Windows leg,
    // where a started program cannot see its caller's time-out).
    static bool RecordHoldsTimeOuts();
    // Whether the tools the Shell starts answer from this machine (not on a
    // real Windows, nor under Wine outside the prefix of the simulated tools):
    // tests that change the machine through the Shell skip otherwise.
    static bool ToolsAreSimulated();
    // The same as "program arguments" lines, e.g. "reg add HKCU\\X /f".
    std::vector<std::string> CommandLines() const;
    void ClearCommands() const;

private:
    std::filesystem::path folder_;
    std::filesystem::path previous_;
};

}  // namespace kz::sim::testing
