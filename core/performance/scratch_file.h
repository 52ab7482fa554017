#pragma once
// The disk benchmark's scratch file: written straight through to the device
// and read back sequentially, never shared with another program while open.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kz {

class ScratchFile {
public:
    // Where the benchmark puts it: Windows, the user's temporary folder;
    // Linux, a folder of the program's own under the local data folder (a
    // fixed name in a shared temporary folder could be a planted link). The
    // folder is created. Empty when it cannot be made.
    static std::filesystem::path DefaultPath(std::string* error);

    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(ScratchFile&& other) noexcept;
    ScratchFile& operator=(ScratchFile&& other) noexcept;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Creates the file for writing through to the device (replacing what is
    // there; on Linux never through a link), not shared. False with a
    // Spanish error when it cannot.
    bool CreateForWrite(const std::filesystem::path& path, std::string* error);
    // Opens it for a sequential read, not shared.
    bool OpenForRead(const std::filesystem::path& path, std::string* error);

    // Writes the whole block; false with an error otherwise.
    bool Write(const std::uint8_t* data, std::size_t size, std::string* error);
    // Pushes what was written to the device.
    bool Flush(std::string* error);
    // Up to `size` bytes; 0 at the end, -1 on an error.
    long long Read(std::uint8_t* data, std::size_t size, std::string* error);
    void Close();
    bool IsOpen() const { return handle_ != -1; }

    // Removes the file; a failure is ignored.
    static void Remove(const std::filesystem::path& path);

private:
    std::intptr_t handle_ = -1;
};

}  // namespace kz
