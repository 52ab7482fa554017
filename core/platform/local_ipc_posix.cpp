/*
 * Talks to the endpoint over a Unix stream socket. Open builds the socket's path from Folder,
 * connects, and hands the descriptor to a UnixConnection, which owns it and closes it when
 * destroyed. Write and ReadExact repeat short waits and partial transfers until the whole buffer
 * is done, the deadline passes or a stop is requested. The test folder is the only state shared
 * between calls, and folderMutex guards it.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/platform/local_ipc.h"

namespace kz::LocalIpc {
namespace {

std::mutex folderMutex;
std::optional<std::filesystem::path> testFolder;

// Returns a copy, so the path stays valid once the lock is released. An unset or empty
// XDG_RUNTIME_DIR leads to /tmp.
std::filesystem::path Folder() {
    {
        std::lock_guard lock(folderMutex);
        if (testFolder) return *testFolder;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return runtime;
    return "/tmp";
}

class UnixConnection final : public Connection {
public:
    explicit UnixConnection(int fd) : fd_(fd) {}
    ~UnixConnection() override { ::close(fd_); }

    bool Write(const char* data, std::size_t size, std::chrono::milliseconds timeout, std::stop_token stop) override {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (size > 0) {
            if (stop.stop_requested()) return false;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // The time left is measured against one fixed end, so retries never extend the
            // timeout. It is cut to whole milliseconds: 0.9 ms left counts as none, and a timeout
            // of 0 fails before anything is sent.
            if (left.count() <= 0) return false;
            // Short slices, so that a stop request is seen quickly.
            pollfd p{fd_, POLLOUT, 0};
            // With 50 ms left this waits at most 20, with 7 ms left at most 7. A slice that ends
            // without room goes round again to check the stop request and the deadline.
            int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 20)));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return false;
            if (r == 0) continue;
            // POLLOUT promises some room, not room for everything, so without MSG_DONTWAIT a large
            // send could block past the deadline. MSG_NOSIGNAL turns a closed peer into an error
            // instead of a SIGPIPE that would end the process.
            ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    bool ReadExact(char* data, std::size_t size, std::chrono::milliseconds timeout, std::stop_token stop) override {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (size > 0) {
            if (stop.stop_requested()) return false;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            // Short slices, so that a stop request is seen quickly.
            pollfd p{fd_, POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 20)));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return false;
            if (r == 0) continue;
            // The poll has reported the socket readable, so this takes what is there, perhaps less
            // than asked. A result of 0 means the peer closed. Bytes taken before a failure are
            // gone from the stream, so a later read would start in the middle of a message.
            ssize_t n = ::recv(fd_, data, size, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<Connection> Open(int index, std::chrono::milliseconds) {
    const std::string path = (Folder() / ("discord-ipc-" + std::to_string(index))).string();
    sockaddr_un addr{};
    // The terminator must fit as well, so a path that fills sun_path exactly is refused rather
    // than cut short.
    if (path.size() >= sizeof addr.sun_path) return nullptr;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // SOCK_CLOEXEC keeps programs started by this process from inheriting the socket and holding
    // it open.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // A local socket connects at once or not at all.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<UnixConnection>(fd);
}

long ProcessId() {
    return static_cast<long>(::getpid());
}

void SetSocketFolderForTests(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(folderMutex);
    // Affects later Open calls only; existing connections keep their socket.
    testFolder = std::move(folder);
}

}  // namespace kz::LocalIpc
