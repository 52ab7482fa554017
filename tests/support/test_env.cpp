/*
 * Keeps the test process's home folder and its own program path in two globals, and builds
 * temporary folders and byte-exact file access for tests. The home must be set before the first
 * TempDir is made, since each one is created below it.
 */
#include "tests/support/test_env.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace kz::test {
namespace fs = std::filesystem;

namespace {
fs::path g_home;
std::string g_self;
}  // namespace

namespace detail {
void SetHome(const fs::path& home) {
    g_home = home;
}
void SetSelf(const char* argv0) {
    g_self = argv0 ? argv0 : "";
}
}  // namespace detail

const fs::path& Home() {
    return g_home;
}

// A relative argv[0] is resolved against the current folder at the time of the call, so changing
// folder first changes the answer.
fs::path SelfPath() {
    std::error_code ec;
    fs::path p = fs::absolute(g_self, ec);
    return ec ? fs::path(g_self) : p;
}

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = g_home / ("tmp-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directories(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
}

// The path is empty when no folder could be made, and then there is nothing to remove.
TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace kz::test
