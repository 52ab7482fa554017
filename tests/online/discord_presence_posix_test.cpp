// The presence thread against a fake chat client on a Unix socket.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "core/online/discord_presence.h"
#include "core/platform/local_ipc.h"
#include "core/storage/settings.h"

namespace {

using namespace std::chrono_literals;
using kz::DiscordPresence;
using kz::JsonValue;

struct Frame {
    std::int32_t op;
    JsonValue body;
};

// Listens on discord-ipc-<index>; records every frame; answers each one
// with a small frame unless told to stay silent.
class FakeClient {
public:
    // A socket file left at this path would make bind fail, so it is unlinked first. Binding and
    // listening happen before the thread starts, so a presence created after this constructor can
    // connect at once, even if accept has not run yet.
    FakeClient(const std::filesystem::path& folder, int index, bool answer) : answer_(answer) {
        path_ = (folder / ("discord-ipc-" + std::to_string(index))).string();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path_.c_str());
        ::unlink(path_.c_str());
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::listen(listener_, 4);
        thread_ = std::thread([this] { Loop(); });
    }
    // The thread is joined before the listener is closed, since it may still be polling that
    // descriptor. Its waits last 20 ms at most, so the stop flag is seen soon.
    ~FakeClient() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
        ::unlink(path_.c_str());
    }
    // Waits for the condition on the frames seen so far.
    template <class Pred>
    bool WaitFor(Pred pred) {
        // The predicate runs with the mutex held, so it may read the frames and both counters
        // together. The result is false if it has not become true within 20 seconds.
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 20s, [&] { return pred(frames_, connections_, closed_); });
    }

private:
    // Connections are served one at a time. The closed count rises only after the descriptor is
    // closed, so a test that sees closed == 1 knows the whole exchange is over.
    void Loop() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            Notify([&] { ++connections_; });
            Serve(fd);
            ::close(fd);
            Notify([&] { ++closed_; });
        }
    }
    // A stream may deliver a frame in pieces, so this reads on until n bytes have come. It gives
    // false when the peer closes, on an error or when told to stop, and true at once for n == 0,
    // which lets an empty body through.
    bool ReadExact(int fd, char* p, std::size_t n) {
        while (n > 0 && !stop_) {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 20) <= 0) continue;
            long r = ::recv(fd, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= static_cast<std::size_t>(r);
        }
        return n == 0;
    }
    // A frame is an 8 byte header, the op and then the body's length as 32-bit integers, followed
    // by the body. The handshake {"v":1,"client_id":"123"} arrives as op 0, length 25 and those 25
    // bytes.
    void Serve(int fd) {
        char header[8];
        while (ReadExact(fd, header, 8)) {
            std::int32_t op, len;
            std::memcpy(&op, header, 4);
            std::memcpy(&len, header + 4, 4);
            std::string body(static_cast<std::size_t>(len), '\0');
            if (!ReadExact(fd, body.data(), body.size())) return;
            Notify([&] { frames_.push_back({op, JsonValue::parse(body)}); });
            if (answer_) {
                std::string reply = DiscordPresence::Frame(1, R"({"evt":"READY"})");
                ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
    }
    template <class F>
    void Notify(F f) {
        {
            // The change is made under the mutex, so a waiter can't miss it between testing its
            // predicate and going to sleep. The lock is released before the notification so that
            // the woken thread can take it directly.
            std::lock_guard lock(mutex_);
            f();
        }
        cv_.notify_all();
    }
    std::string path_;
    int listener_ = -1;
    bool answer_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Frame> frames_;
    int connections_ = 0;
    int closed_ = 0;
    std::thread thread_;
};

class PresenceIpc : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes running side by side from using each
        // other's sockets.
        folder_ = std::filesystem::temp_directory_path() / ("kz_ipc_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        kz::LocalIpc::SetSocketFolderForTests(folder_);
    }
    void TearDown() override {
        kz::LocalIpc::SetSocketFolderForTests(std::nullopt);
        std::filesystem::remove_all(folder_);
    }
    kz::Settings::ScopedOverride settings_{
        JsonValue::parse(R"({"discord_presence": {"application_id": "123", "site_url": "https://sitio.example"}})")};
    std::filesystem::path folder_;
};

TEST_F(PresenceIpc, HandshakeThenActivityOnTheFirstLiveEndpoint) {
    // Endpoints 0 to 2 do not exist in the folder, so the presence has to pass over them to reach
    // number 3.
    FakeClient client(folder_, 3, true);
    DiscordPresence presence(true);
    ASSERT_TRUE(client.WaitFor([](auto& f, int, int) { return f.size() >= 2; }));
    presence.Dispose();
    client.WaitFor([](auto&, int, int closed) { return closed >= 1; });
    // The frames, in order.
    ASSERT_TRUE(client.WaitFor([](auto& f, int, int) {
        // WaitFor serves here as a locked read of the frames. Indexing f[0] and f[1] is sound
        // because the earlier assertion saw at least two, and frames are never removed.
        return f[0].op == 0 && f[0].body.dump() == R"({"v":1,"client_id":"123"})" && f[1].op == 1 &&
               f[1].body["cmd"] == "SET_ACTIVITY" &&
               f[1].body["args"]["activity"]["details"] == "Panel principal · preparando equipo" &&
               f[1].body["args"]["pid"] == ::getpid();
    }));
}

TEST_F(PresenceIpc, SwitchingOffClosesAndOnReconnects) {
    FakeClient client(folder_, 0, true);
    DiscordPresence presence(true);
    ASSERT_TRUE(client.WaitFor([](auto& f, int, int) { return f.size() >= 2; }));
    presence.SetEnabled(false);
    EXPECT_FALSE(presence.Enabled());
    ASSERT_TRUE(client.WaitFor([](auto&, int, int closed) { return closed == 1; }));
    presence.SetEnabled(true);
    // The third frame overall must be a handshake on the second connection. That also means
    // switching off sends no frame of its own before it closes, since such a frame would take the
    // place of f[2].
    ASSERT_TRUE(client.WaitFor([](auto& f, int c, int) { return c == 2 && f.size() >= 3 && f[2].op == 0; }));
}

TEST_F(PresenceIpc, NoClientAndDisabledStayQuiet) {
    // The time covers construction and destruction of both objects. With no socket in the folder,
    // a thread waiting to try again must still end promptly when its object is destroyed.
    auto start = std::chrono::steady_clock::now();
    {
        DiscordPresence nobody(true);
        DiscordPresence off(false);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// Without a reply to the handshake the activity is not sent, so exactly one frame is expected. The
// presence is held by pointer so that its destruction alone can be timed.
TEST_F(PresenceIpc, SilentClientDoesNotHoldDispose) {
    FakeClient client(folder_, 0, false);
    auto presence = std::make_unique<DiscordPresence>(true);
    // The thread now sits in the 5 s read of the handshake reply.
    ASSERT_TRUE(client.WaitFor([](auto& f, int, int) { return f.size() == 1; }));
    auto start = std::chrono::steady_clock::now();
    presence.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // The read woke on the stop signal and the thread closed its socket.
    EXPECT_TRUE(client.WaitFor([](auto&, int, int closed) { return closed == 1; }));
}

}  // namespace
