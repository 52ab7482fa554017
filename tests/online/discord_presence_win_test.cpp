// The presence thread against a fake chat client on a named pipe (Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/online/discord_presence.h"
#include "core/storage/settings.h"

namespace {

using namespace std::chrono_literals;
using kz::DiscordPresence;
using kz::JsonValue;

// One pipe instance "discord-ipc-<index>"; records frames, answers each
// unless silent, serves connections one after another.
class FakePipeClient {
public:
    // The pipe is created on the thread, so it may not exist yet when the constructor returns.
    // Tests therefore wait for frames and don't assume an immediate connection.
    FakePipeClient(int index, bool answer) : answer_(answer) {
        name_ = L"\\\\.\\pipe\\discord-ipc-" + std::to_wstring(index);
        thread_ = std::thread([this] { Loop(); });
    }
    // The flag is set before the pipe is opened, so when that connection wakes the thread it finds
    // stop_ true, skips Serve and leaves the loop. In the other order it could start serving the
    // empty connection.
    ~FakePipeClient() {
        stop_ = true;
        // Unblock a ConnectNamedPipe still waiting.
        HANDLE h = CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        thread_.join();
    }
    template <class Pred>
    bool WaitFor(Pred pred) {
        // Evaluated under the mutex, so frames and count are consistent with each other; false
        // means 20 seconds passed without the condition holding.
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 20s, [&] { return pred(frames_, closed_); });
    }

private:
    void Loop() {
        while (!stop_) {
            // Only one instance may exist, so a client can't connect a second time until this one
            // is closed and the next turn creates another. The byte type keeps no message
            // boundaries, which is why the reader relies on the length in each header.
            HANDLE pipe = CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536,
                                           65536, 0, nullptr);
            if (pipe == INVALID_HANDLE_VALUE) return;
            // A client may connect between the creation of the pipe and this call.
            // ConnectNamedPipe then returns false with ERROR_PIPE_CONNECTED, and that still counts
            // as a connection.
            if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
                if (!stop_) Serve(pipe);
            }
            DisconnectNamedPipe(pipe);
            CloseHandle(pipe);
            // Counted once the handle is closed, and for every turn of the loop, including the one
            // that the destructor's own connection ends.
            Notify([&] { ++closed_; });
        }
    }
    // These reads block and do not look at stop_; they end when the bytes arrive or the other end
    // closes. The presence must therefore be gone before the fake client is destroyed, or the join
    // would wait on this read.
    bool ReadExact(HANDLE pipe, char* p, DWORD n) {
        while (n > 0) {
            DWORD got = 0;
            if (!ReadFile(pipe, p, n, &got, nullptr) || got == 0) return false;
            p += got;
            n -= got;
        }
        return true;
    }
    // Reads the op and the length, then exactly that many bytes. A length of 0 gives an empty body
    // without touching the pipe, and a connection that breaks in mid-frame records nothing.
    void Serve(HANDLE pipe) {
        char header[8];
        while (!stop_ && ReadExact(pipe, header, 8)) {
            std::int32_t op, len;
            std::memcpy(&op, header, 4);
            std::memcpy(&len, header + 4, 4);
            std::string body(static_cast<std::size_t>(len), '\0');
            if (!ReadExact(pipe, body.data(), static_cast<DWORD>(body.size()))) return;
            // The body is stored as the text received, so a test can compare it byte for byte and
            // parse it only where it needs to.
            Notify([&] { frames_.push_back({op, body}); });
            if (answer_) {
                std::string reply = DiscordPresence::Frame(1, R"({"evt":"READY"})");
                DWORD written = 0;
                WriteFile(pipe, reply.data(), static_cast<DWORD>(reply.size()), &written, nullptr);
            }
        }
    }
    template <class F>
    void Notify(F f) {
        {
            std::lock_guard lock(mutex_);
            f();
        }
        cv_.notify_all();
    }
    std::wstring name_;
    bool answer_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::pair<std::int32_t, std::string>> frames_;
    int closed_ = 0;
    std::thread thread_;
};

kz::Settings::ScopedOverride Presets() {
    return kz::Settings::ScopedOverride(
        JsonValue::parse(R"({"discord_presence": {"application_id": "123", "site_url": "https://sitio.example"}})"));
}

TEST(PresencePipe, HandshakeActivityAndSwitching) {
    auto settings = Presets();
    FakePipeClient client(2, true);
    // Declared after the client and so destroyed before it, which closes the pipe and frees the
    // client's blocked read.
    DiscordPresence presence(true);
    ASSERT_TRUE(client.WaitFor([](auto& f, int) { return f.size() >= 2; }));
    EXPECT_TRUE(client.WaitFor([](auto& f, int) {
        return f[0].first == 0 && f[0].second == R"({"v":1,"client_id":"123"})" && f[1].first == 1 &&
               JsonValue::parse(f[1].second)["args"]["pid"] == static_cast<long>(GetCurrentProcessId());
    }));
    // The closing has to be seen before switching on again, so that the third frame can only
    // belong to a new connection, which must start with op 0.
    presence.SetEnabled(false);
    ASSERT_TRUE(client.WaitFor([](auto&, int closed) { return closed == 1; }));
    presence.SetEnabled(true);
    EXPECT_TRUE(client.WaitFor([](auto& f, int) { return f.size() >= 3 && f[2].first == 0; }));
}

TEST(PresencePipe, SilentClientDoesNotHoldDispose) {
    auto settings = Presets();
    FakePipeClient client(0, false);
    auto presence = std::make_unique<DiscordPresence>(true);
    // Exactly one frame shows that the thread has sent its handshake and got no answer. Destroying
    // it now must interrupt that wait within a second.
    ASSERT_TRUE(client.WaitFor([](auto& f, int) { return f.size() == 1; }));
    auto start = std::chrono::steady_clock::now();
    presence.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(client.WaitFor([](auto&, int closed) { return closed >= 1; }));
}

}  // namespace
