#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/json.h"

namespace kz {

// What the presence shows.
struct PresenceActivity {
    std::string pageLabel = "Panel principal";
    std::optional<std::int32_t> score;
    std::int32_t applied = 0;
    std::int32_t total = 0;
};

// Shows the open page and the optimisation score in the chat client's
// profile, over its local IPC, from a thread of its own ("KorvaneDiscord").
// The interface thread only copies values and wakes that thread.
class DiscordPresence {
public:
    explicit DiscordPresence(bool enabled);
    ~DiscordPresence();  // Dispose
    DiscordPresence(const DiscordPresence&) = delete;
    DiscordPresence& operator=(const DiscordPresence&) = delete;

    void SetActivity(std::string_view pageLabel, std::optional<std::int32_t> score, std::int32_t applied,
                     std::int32_t total);
    // Switching it on or off wakes the thread.
    void SetEnabled(bool enabled);
    bool Enabled() const;
    // Stops the thread, waiting at most 250 ms: a pending write or read ends
    // at the request; a thread still inside a connect ends on its own later,
    // touching only shared state. A write the client does not take within a
    // few seconds is cancelled, and the pipe reconnected.
    void Dispose();

    // The frame and texts, for the thread and the tests.
    static constexpr std::int32_t OpHandshake = 0;
    static constexpr std::int32_t OpFrame = 1;
    static constexpr std::uint32_t MaxReplyLength = 65'536;
    static std::string Frame(std::int32_t opcode, std::string_view json);
    static JsonValue Handshake(std::string_view applicationId);
    static JsonValue Activity(const PresenceActivity& activity, std::int64_t startUnixMs);
    static JsonValue Payload(const PresenceActivity& activity, std::int64_t startUnixMs, long pid,
                             std::string_view nonce);
    static std::string NewNonce();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace kz
