#pragma once
// A long-running child program whose standard output is read line by line
// while it runs (a capture tool that prints one row per event), unlike
// Shell::Start, which waits for the end and returns everything at once.
//
// The program starts by absolute path, directly (no shell, no window), with
// standard output and standard error redirected; standard error is drained
// and discarded so that the child never blocks on it. KillTree ends the child
// and everything it started.
//
// Windows: CreateProcessW with the argument line as given, anonymous pipes and
// a job object that holds the whole tree. Linux: the line is split as
// CommandLineToArgvW splits it and each word is a separate argv entry; the
// child leads its own process group.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kz {

class ChildProcess {
public:
    // Starts `program` (an absolute path) with the Windows-style argument line
    // `arguments`, built by the caller from constants and validated or quoted
    // values. Nothing when it cannot start; `error` then gets the system's
    // message. A relative path or a NUL character is refused.
    static std::unique_ptr<ChildProcess> Start(const std::filesystem::path& program, std::string_view arguments,
                                               std::string* error);

    ~ChildProcess();  // kills the tree if it still runs, then frees everything
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output without its line end ("\n" or
    // "\r\n"); false once the output has ended (the last line without a line
    // end comes first). Blocks until a line arrives. One reader at a time.
    bool ReadLine(std::string& line);

    // Waits at most `milliseconds` for the child to exit; true when it has.
    bool WaitForExit(int milliseconds);

    // The exit code once the child has exited; nothing before.
    std::optional<int> ExitCode();

    // Ends the child and its whole process tree. Safe from any thread, also
    // while another thread is in ReadLine (which then sees the end of the
    // output); a second call does nothing harmful.
    void KillTree();

    struct Impl;

private:
    explicit ChildProcess(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kz
