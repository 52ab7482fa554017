#pragma once
// A stand-in for the frame-capture tool: the test helper program
// (tests/helpers/kz_child.cpp) copied as the tool into a folder of its own
// that carries the tool folder's access list, started by a FrameCapture with
// the copy's digest, and told by a script what to print and how to end.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/performance/frame_capture.h"
#include "core/performance/frame_tool.h"
#include "core/performance/frames.h"
#include "core/platform/elevation.h"
#include "core/platform/integrity.h"
#include "tests/support/test_env.h"

namespace kz::test {

inline void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
#endif
}

class FakeFrameTool {
public:
    FakeFrameTool() {
        folder_ = dir_.path() / "tools";
        FrameTool::SecureFolder(folder_);
        exe_ = folder_ / std::string(Frames::kToolName);
        std::filesystem::copy_file(SelfPath().parent_path() / KZ_TEST_CHILD_NAME, exe_);
        digest_ = Integrity::Sha256File(exe_).value_or("");
        script_ = dir_.path() / "script.txt";
    }
    ~FakeFrameTool() { SetEnvironment("KZ_CHILD_SCRIPT", ""); }

    // Writes the script the next start plays.
    void Script(const std::vector<std::string>& lines) {
        std::ofstream out(script_, std::ios::binary | std::ios::trunc);
        for (const std::string& l : lines) out << l << "\n";
        SetEnvironment("KZ_CHILD_SCRIPT", script_.string());
    }
    // The helper is itself again (its other modes), e.g. to ask whether a process lives.
    void EndScript() { SetEnvironment("KZ_CHILD_SCRIPT", ""); }

    // Whether an elevated capture may start the tool from its folder here.
    bool FolderAccepted() const { return FrameTool::FolderAccepted(folder_) || !Elevation::IsAdmin(); }

    const std::filesystem::path& Exe() const { return exe_; }
    const std::string& Digest() const { return digest_; }

    std::vector<std::string> RecordedArguments() const {
        std::vector<std::string> args;
        std::ifstream in(script_.string() + ".args", std::ios::binary);
        std::string line;
        while (std::getline(in, line)) args.push_back(line);
        return args;
    }
    bool Started() const { return std::filesystem::exists(script_.string() + ".args"); }
    std::string RecordedLine() const { return ReadBytes(script_.string() + ".line"); }
    std::filesystem::path PidsFile() const { return script_.string() + ".pids"; }

private:
    TempDir dir_;
    std::filesystem::path folder_;
    std::filesystem::path exe_;
    std::filesystem::path script_;
    std::string digest_;
};

// Waits (without a tight limit) for the capture's thread to end.
inline bool Finished(const FrameCapture& capture, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (capture.IsRunning()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace kz::test
