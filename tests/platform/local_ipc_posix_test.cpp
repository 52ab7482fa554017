// The chat client's local endpoint on a Unix socket: a peer that stops
// reading holds a write no longer than its time-out, and a stop request ends
// it at once.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <stop_token>
#include <string>
#include <thread>

#include "core/platform/local_ipc.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {
using namespace std::chrono_literals;

// Listens on discord-ipc-<index> in a folder of its own and accepts one
// connection, whose bytes it never reads.
class StalledPeer {
public:
    explicit StalledPeer(int index) {
        LocalIpc::SetSocketFolderForTests(dir_.path());
        const std::string path = (dir_.path() / ("discord-ipc-" + std::to_string(index))).string();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
    }
    ~StalledPeer() {
        if (accepted_ >= 0) ::close(accepted_);
        ::close(listener_);
        LocalIpc::SetSocketFolderForTests(std::nullopt);
    }
    void Accept() { accepted_ = ::accept(listener_, nullptr, nullptr); }
    // Bytes that arrived and wait to be read.
    int Queued() const {
        int n = 0;
        return accepted_ >= 0 && ::ioctl(accepted_, FIONREAD, &n) == 0 ? n : 0;
    }
    // Unblocks a write that ignores its time-out, so a failing test ends.
    void Hangup() {
        if (accepted_ >= 0) ::shutdown(accepted_, SHUT_RDWR);
    }

private:
    test::TempDir dir_;
    int listener_ = -1;
    int accepted_ = -1;
};

// More than any socket buffer holds.
const std::string kBig(32 * 1024 * 1024, 'x');

TEST(LocalIpcPosix, AWriteToAPeerThatStoppedReadingEndsAtItsTimeOut) {
    StalledPeer peer(4);
    std::unique_ptr<LocalIpc::Connection> c = LocalIpc::Open(4, 300ms);
    ASSERT_TRUE(c);
    peer.Accept();
    auto write = std::async(std::launch::async, [&] { return c->Write(kBig.data(), kBig.size(), 300ms, {}); });
    // Far longer than the time-out: only a write that ignores it is still busy.
    const bool ended = write.wait_for(60s) == std::future_status::ready;
    if (!ended) peer.Hangup();
    EXPECT_TRUE(ended) << "the write waited past its time-out";
    EXPECT_FALSE(write.get());
}

TEST(LocalIpcPosix, AStopRequestEndsAPendingWrite) {
    StalledPeer peer(5);
    std::unique_ptr<LocalIpc::Connection> c = LocalIpc::Open(5, 300ms);
    ASSERT_TRUE(c);
    peer.Accept();
    std::stop_source stop;
    auto write = std::async(std::launch::async, [&] {
        return c->Write(kBig.data(), kBig.size(), std::chrono::hours(1), stop.get_token());
    });
    // Stopped once the write is under way and the peer holds what fits.
    while (peer.Queued() == 0) std::this_thread::sleep_for(5ms);
    stop.request_stop();
    const bool ended = write.wait_for(60s) == std::future_status::ready;
    if (!ended) peer.Hangup();
    EXPECT_TRUE(ended) << "the stop request did not end the write";
    EXPECT_FALSE(write.get());
}

}  // namespace
}  // namespace kz
