#pragma once
#include <filesystem>
#include <string>

namespace kz::test {

// The private folder this test process runs in: its home, data folders and
// simulated machine live below it. Child processes started by a test inherit
// it through the KZ_TEST_HOME environment variable.
const std::filesystem::path& Home();

// A fresh, empty folder below Home(), removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The path of the running test executable (for tests that start themselves).
std::filesystem::path SelfPath();

// A file's bytes as they are on disk ("" when it cannot be read), and a file
// written with exactly these bytes.
std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace kz::test
