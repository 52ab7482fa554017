#pragma once
// The desktop chat client's local IPC endpoint "discord-ipc-<n>": a named
// pipe on Windows ("\\.\pipe\discord-ipc-<n>"), a Unix socket of that name
// in $XDG_RUNTIME_DIR (or the tests' folder) elsewhere.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

namespace kz::LocalIpc {

class Connection {
public:
    virtual ~Connection() = default;
    // Writes all bytes; false on any error, when they are not all taken
    // within `timeout` (a peer that stopped reading), or as soon as `stop` is
    // requested. A write cut short is cancelled: the connection is then of
    // no further use.
    virtual bool Write(const char* data, std::size_t size, std::chrono::milliseconds timeout, std::stop_token stop) = 0;
    // Reads exactly `size` bytes; false when the peer closed, on an error,
    // after `timeout` or as soon as `stop` is requested.
    virtual bool ReadExact(char* data, std::size_t size, std::chrono::milliseconds timeout, std::stop_token stop) = 0;
};

// Opens endpoint `index`; none when it does not exist or does not accept
// within `timeout`.
std::unique_ptr<Connection> Open(int index, std::chrono::milliseconds timeout);

// This process's id, as the peer sees it.
long ProcessId();

// Tests (Unix sockets only): the folder of the sockets, instead of
// $XDG_RUNTIME_DIR; none restores it.
void SetSocketFolderForTests(std::optional<std::filesystem::path> folder);

}  // namespace kz::LocalIpc
