// The chat client's named pipe: a client that stops reading holds a write no
// longer than its time-out, and a stop request ends it at once (Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <string>

#include "core/platform/local_ipc.h"

namespace kz {
namespace {
using namespace std::chrono_literals;

// One instance of "discord-ipc-<index>" with small buffers, whose client's
// bytes are never read.
class StalledPipe {
public:
    explicit StalledPipe(int index) {
        const std::wstring name = L"\\\\.\\pipe\\discord-ipc-" + std::to_wstring(index);
        pipe_ =
            CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        EXPECT_NE(pipe_, INVALID_HANDLE_VALUE);
    }
    ~StalledPipe() {
        if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    }
    // Bytes that arrived and wait to be read.
    DWORD Queued() const {
        DWORD available = 0;
        return PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr) ? available : 0;
    }
    // Unblocks a write that ignores its time-out, so a failing test ends.
    void Hangup() {
        DisconnectNamedPipe(pipe_);
        CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
};

// Far more than the pipe's buffer.
const std::string kBig(8 * 1024 * 1024, 'x');

TEST(LocalIpcWin, AWriteToAClientThatStoppedReadingEndsAtItsTimeOut) {
    StalledPipe pipe(6);
    std::unique_ptr<LocalIpc::Connection> c = LocalIpc::Open(6, 300ms);
    ASSERT_TRUE(c);
    auto write = std::async(std::launch::async, [&] { return c->Write(kBig.data(), kBig.size(), 300ms, {}); });
    // Far longer than the time-out: only a write that ignores it is still busy.
    const bool ended = write.wait_for(60s) == std::future_status::ready;
    if (!ended) pipe.Hangup();
    ASSERT_TRUE(ended) << "the write waited past its time-out";
    if (write.get()) GTEST_SKIP() << "this system takes the whole write into the pipe without a reader (Wine)";
}

TEST(LocalIpcWin, AStopRequestEndsAPendingWrite) {
    StalledPipe pipe(7);
    std::unique_ptr<LocalIpc::Connection> c = LocalIpc::Open(7, 300ms);
    ASSERT_TRUE(c);
    std::stop_source stop;
    auto write = std::async(std::launch::async, [&] {
        return c->Write(kBig.data(), kBig.size(), std::chrono::hours(1), stop.get_token());
    });
    // Stopped once the write is under way and the pipe holds what fits.
    while (pipe.Queued() == 0 && write.wait_for(5ms) != std::future_status::ready) {
    }
    stop.request_stop();
    const bool ended = write.wait_for(60s) == std::future_status::ready;
    if (!ended) pipe.Hangup();
    ASSERT_TRUE(ended) << "the stop request did not end the write";
    if (write.get()) GTEST_SKIP() << "this system takes the whole write into the pipe without a reader (Wine)";
}

}  // namespace
}  // namespace kz
