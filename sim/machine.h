#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/base/json.h"

namespace kz::sim {

// The simulated Windows machine of the Linux build: one JSON document holding
// the machine's state (see sim/SEED.md for its members).
//
// The document lives in a file: the one named by the KZ_SIM_MACHINE
// environment variable, or "sim_machine.json" in the program's local data
// folder ($XDG_DATA_HOME/Korvane, else ~/.local/share/Korvane).
// It is created from the built-in seed on first use and saved atomically
// after every change. Every access holds an in-process mutex and an advisory
// lock on a side file, so the program, its scheduled maintenance and its
// self-test (separate processes) can change the machine at the same time
// without losing a change. Nothing here throws to the caller; a document that
// cannot be read is replaced by the seed (the damaged file is kept aside).
class Machine {
public:
    // The process-wide machine. All members are static; Instance() is there
    // for callers that prefer an object.
    static Machine& Instance();

    // Calls fn(const JsonValue&) with the current state and returns what fn
    // returns. fn must not call back into Machine.
    template <class F>
    static auto Read(F&& fn) -> std::invoke_result_t<F&, const JsonValue&> {
        using R = std::invoke_result_t<F&, const JsonValue&>;
        if constexpr (std::is_void_v<R>) {
            ReadImpl([&](const JsonValue& doc) { fn(doc); });
        } else {
            std::optional<R> result;
            ReadImpl([&](const JsonValue& doc) { result.emplace(fn(doc)); });
            return std::move(*result);
        }
    }

    // Calls fn(const JsonValue&) with one member of the state (null when the
    // state has none) and returns what fn returns. When the file changed
    // since it was last read, only that member is read from it: asking for
    // one fact costs no parse of the whole machine. fn must not call back
    // into Machine.
    template <class F>
    static auto ReadMember(std::string_view key, F&& fn) -> std::invoke_result_t<F&, const JsonValue&> {
        using R = std::invoke_result_t<F&, const JsonValue&>;
        std::optional<R> result;
        ReadMemberImpl(key, [&](const JsonValue& member) { result.emplace(fn(member)); });
        return std::move(*result);
    }

    // Calls fn(JsonValue&) with the current state, then saves the changed
    // document. Returns what fn returns. fn must not call back into Machine.
    template <class F>
    static auto Write(F&& fn) -> std::invoke_result_t<F&, JsonValue&> {
        using R = std::invoke_result_t<F&, JsonValue&>;
        if constexpr (std::is_void_v<R>) {
            WriteImpl([&](JsonValue& doc) { fn(doc); });
        } else {
            std::optional<R> result;
            WriteImpl([&](JsonValue& doc) { result.emplace(fn(doc)); });
            return std::move(*result);
        }
    }

    // Puts the machine back to the seed (and saves it).
    static void Reset();

    // The file the machine lives in.
    static std::filesystem::path Path();

    // Points the machine at another file (tests); an empty path goes back to
    // the default (KZ_SIM_MACHINE or the data folder). The file is read on
    // next use and created from the seed if it does not exist.
    static void UsePath(const std::filesystem::path& path);

    // The merged built-in seed (the machine's factory state).
    static const JsonValue& Seed();
    // The time this process spent inside the machine's reads and writes
    // (the batch benchmark prints it).
    static double BusySeconds();

private:
    static void ReadImpl(const std::function<void(const JsonValue&)>& fn);
    static void ReadMemberImpl(std::string_view key, const std::function<void(const JsonValue&)>& fn);
    static void WriteImpl(const std::function<void(JsonValue&)>& fn);
};

}  // namespace kz::sim
