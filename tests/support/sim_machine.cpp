/*
 * Gives a test its own simulated machine by pointing the process-wide Machine at a file in a new
 * folder, and puts the former path back on destruction. Reads and edits go through Machine::Read
 * and Machine::Write, by JSON pointer or merged fragment. The command record is joined from this
 * process's own calls and the log of the started tools.
 */
#include "tests/support/sim_machine.h"

#include <atomic>
#include <cstdlib>
#include <random>
#include <system_error>

#include "sim/machine.h"
#include "sim/seed.h"
#include "tests/support/sim_tools.h"

namespace kz::sim::testing {
namespace fs = std::filesystem;

namespace {

// create_directories returns false for a folder that already exists, so a taken name leads to
// another try. The counter tells calls within one process apart.
fs::path NewFolder() {
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    fs::path base;
    if (const char* home = std::getenv("KZ_TEST_HOME"); home && *home)
        base = home;
    else
        base = fs::temp_directory_path(ec);
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = base / ("sim-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        if (fs::create_directories(p, ec)) return p;
    }
    return base / "sim-machine";
}

}  // namespace

// The former path is saved in the initializer list, before UsePath replaces it; Reset comes after
// the switch so that it acts on the new file.
FreshMachine::FreshMachine() : folder_(NewFolder()), previous_(Machine::Path()) {
    Machine::UsePath(File());
    Machine::Reset();
    detail::ShareMachineWithTools(File());
    ClearCommandRecord();
}

// Tools and Machine let go of the file before its folder is removed. The error_code keeps a failed
// removal from throwing out of the destructor.
FreshMachine::~FreshMachine() {
    detail::ShareMachineWithTools({});
    Machine::UsePath(previous_);
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

fs::path FreshMachine::File() const {
    return folder_ / "sim_machine.json";
}

JsonValue FreshMachine::State() const {
    return Machine::Read([](const JsonValue& doc) { return doc; });
}

// A malformed pointer gives null too, so null alone does not prove that the member is missing.
JsonValue FreshMachine::Get(std::string_view pointer) const {
    return Machine::Read([&](const JsonValue& doc) -> JsonValue {
        try {
            JsonValue::json_pointer p{std::string(pointer)};
            return doc.contains(p) ? doc.at(p) : JsonValue();
        } catch (const std::exception&) {
            return JsonValue();
        }
    });
}

void FreshMachine::Set(std::string_view pointer, JsonValue value) const {
    Machine::Write([&](JsonValue& doc) {
        try {
            doc[JsonValue::json_pointer{std::string(pointer)}] = std::move(value);
        } catch (const std::exception&) {
        }
    });
}

void FreshMachine::Merge(const JsonValue& fragment) const {
    Machine::Write([&](JsonValue& doc) { sim::detail::MergeInto(doc, fragment); });
}

// The two lists are put end to end, not sorted by time.
std::vector<RecordedCommand> FreshMachine::Commands() const {
    std::vector<RecordedCommand> record = CommandRecord();
    for (RecordedCommand& c : detail::StartedToolsRecord(File())) record.push_back(std::move(c));
    return record;
}

bool FreshMachine::ToolsAreSimulated() {
    return detail::ToolsAreSimulated();
}

bool FreshMachine::RecordHoldsTimeOuts() {
    return detail::RecordHoldsTimeOuts();
}

std::vector<std::string> FreshMachine::CommandLines() const {
    std::vector<std::string> lines;
    for (const auto& c : Commands()) lines.push_back(c.arguments.empty() ? c.program : c.program + " " + c.arguments);
    return lines;
}

// Commands() joins two records, so both must be emptied.
void FreshMachine::ClearCommands() const {
    ClearCommandRecord();
    detail::ClearStartedToolsRecord(File());
}

}  // namespace kz::sim::testing
