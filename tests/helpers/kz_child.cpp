// A tiny program the process-runner tests start as a child. Modes:
//   args <a>...            prints each argument as hex of its UTF-8 bytes, one per line
//   flood <n>              writes n bytes to standard output and n to standard error, interleaved
//   raw <hex>              writes the bytes to standard output
//   exit <code>            prints "adios" and exits with the code
//   sleep <ms>             sleeps
//   tree <file> <ms>       starts a grandchild that sleeps, writes both process ids to the file, sleeps
//   orphan <file> <ms>     starts a grandchild that sleeps holding the output pipes, writes its id, exits
//   leave <file> <ms>      starts a grandchild that sleeps away from the output pipes, writes both ids, exits
//   alive <pid>            exit code 0 when the process still runs, 1 when it is gone
//   kill <pid>             ends that process
//   mutex <name>           Windows: exit 3 when the named mutex already exists (or may not be opened), 0 when new
//   unregister <sub-key>   Windows: deletes HKCU's Uninstall\<sub-key> and its values, exit 0 (4 on error)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

std::vector<std::string> Args(int argc, char** argv) {
#ifdef _WIN32
    // The real Windows split of the command line, in UTF-16, as UTF-8.
    (void)argc;
    (void)argv;
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        int len = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string s(len > 0 ? static_cast<size_t>(len - 1) : 0, '\0');
        if (len > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, s.data(), len, nullptr, nullptr);
        out.push_back(s);
    }
    LocalFree(wide);
    return out;
#else
    return std::vector<std::string>(argv, argv + argc);
#endif
}

void Write(FILE* f, const std::string& s) {
    fwrite(s.data(), 1, s.size(), f);
    fflush(f);
}

// Starts this program again as "sleep <ms>", inheriting the output streams
// (or, `detached`, holding no handle of this process at all).
long long SpawnSleeper(const std::string& self, const std::string& ms, bool detached = false) {
#ifdef _WIN32
    (void)self;
    if (detached) {
        wchar_t own[MAX_PATH];
        GetModuleFileNameW(nullptr, own, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(own) + L"\" sleep " + std::wstring(ms.begin(), ms.end());
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(own, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi))
            return -1;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return static_cast<long long>(pi.dwProcessId);
    }
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring cmd = L"\"" + std::wstring(path) + L"\" sleep " + std::wstring(ms.begin(), ms.end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(path, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return -1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<long long>(pi.dwProcessId);
#else
    pid_t pid = fork();
    if (pid == 0) {
        if (detached) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        execl(self.c_str(), self.c_str(), "sleep", ms.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
#endif
}

long long SelfId() {
#ifdef _WIN32
    return static_cast<long long>(GetCurrentProcessId());
#else
    return static_cast<long long>(getpid());
#endif
}

bool Alive(long long pid) {
#ifdef _WIN32
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h) return false;
    bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
#else
    if (kill(static_cast<pid_t>(pid), 0) != 0) return false;
    // A zombie nobody reaped yet no longer runs.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    return !(close != std::string::npos && close + 2 < line.size() &&
             (line[close + 2] == 'Z' || line[close + 2] == 'X'));
#endif
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

#ifdef _WIN32
// The raw argument line: the command line without the program's own word.
std::string RawArgumentLine() {
    std::wstring line = GetCommandLineW();
    std::size_t i = 0;
    if (!line.empty() && line[0] == L'"') {
        std::size_t close = line.find(L'"', 1);
        i = close == std::wstring::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && line[i] != L' ' && line[i] != L'\t') ++i;
    }
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    std::wstring tail = line.substr(i);
    int len = WideCharToMultiByte(CP_UTF8, 0, tail.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(len > 0 ? static_cast<size_t>(len - 1) : 0, '\0');
    if (len > 1) WideCharToMultiByte(CP_UTF8, 0, tail.c_str(), -1, out.data(), len, nullptr, nullptr);
    return out;
}
#endif

// With KZ_CHILD_SCRIPT=<file> in its environment it plays a capture tool
// instead, whatever its arguments: it writes them to <file>.args (one per
// line; on Windows the raw argument line to <file>.line too), then runs the
// script's lines in order:
//   out <text>             prints the text and a line end on standard output
//   rows <app> <ms> <n>    prints n lines "<app>,<ms>"
//   err <n>                writes n bytes to standard error
//   spawn <ms>             starts a grandchild that sleeps, appends its own and the grandchild's id to <file>.pids
//   escape <ms>            Linux: starts a grandchild in a session of its own that sleeps holding the
//                          output pipes, appends its id to <file>.pids
//   sleep <ms>             sleeps
//   exit <code>            exits with the code (the end of the script exits with 0)
int PlayScript(const std::string& script, const std::string& self, const std::vector<std::string>& args) {
    // The grandchildren it starts are plain sleepers, not tools.
#ifdef _WIN32
    SetEnvironmentVariableW(L"KZ_CHILD_SCRIPT", nullptr);
#else
    unsetenv("KZ_CHILD_SCRIPT");
#endif
    {
        std::ofstream record(script + ".args", std::ios::trunc | std::ios::binary);
        for (size_t i = 1; i < args.size(); ++i) record << args[i] << "\n";
    }
#ifdef _WIN32
    {
        std::ofstream record(script + ".line", std::ios::trunc | std::ios::binary);
        record << RawArgumentLine();
    }
#endif
    std::ifstream in(script, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t blank = line.find(' ');
        const std::string verb = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (verb == "out") {
            Write(stdout, rest + "\n");
        } else if (verb == "rows") {
            char app[256] = {0}, ms[64] = {0};
            long long n = 0;
            if (std::sscanf(rest.c_str(), "%255s %63s %lld", app, ms, &n) != 3) return 98;
            std::string chunk;
            const std::string row = std::string(app) + "," + ms + "\n";
            for (long long i = 0; i < n; ++i) {
                chunk += row;
                if (chunk.size() > 65536) {
                    Write(stdout, chunk);
                    chunk.clear();
                }
            }
            Write(stdout, chunk);
        } else if (verb == "err") {
            size_t n = std::strtoull(rest.c_str(), nullptr, 10);
            for (size_t done = 0; done < n; done += 4096)
                Write(stderr, std::string(std::min<size_t>(4096, n - done), 'e'));
        } else if (verb == "spawn") {
            long long id = SpawnSleeper(self, rest);
            std::ofstream pids(script + ".pids", std::ios::app);
            pids << SelfId() << "\n" << id << "\n";
#ifndef _WIN32
        } else if (verb == "escape") {
            const pid_t pid = fork();
            if (pid == 0) {
                setsid();
                execl(self.c_str(), self.c_str(), "sleep", rest.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            std::ofstream pids(script + ".pids", std::ios::app);
            pids << pid << "\n";
#endif
        } else if (verb == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(rest.c_str())));
        } else if (verb == "exit") {
            return std::atoi(rest.c_str());
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Bytes go out as written: no CR added before LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    std::vector<std::string> args = Args(argc, argv);
    std::string self = argc > 0 ? argv[0] : "";
    if (const char* script = std::getenv("KZ_CHILD_SCRIPT"); script && *script)
        return PlayScript(std::string(script), self, args);
    std::string mode = args.size() > 1 ? args[1] : "";
    if (mode == "args") {
        static const char* kDigits = "0123456789abcdef";
        for (size_t i = 2; i < args.size(); ++i) {
            std::string line;
            for (unsigned char c : args[i]) {
                line.push_back(kDigits[c >> 4]);
                line.push_back(kDigits[c & 15]);
            }
            Write(stdout, line + "\n");
        }
        return 0;
    }
    if (mode == "flood" && args.size() > 2) {
        size_t n = std::strtoull(args[2].c_str(), nullptr, 10);
        size_t done = 0;
        while (done < n) {
            size_t chunk = std::min<size_t>(4096, n - done);
            std::string out(chunk, 'o'), err(chunk, 'e');
            out.back() = static_cast<char>('0' + (done / 4096) % 10);
            Write(stdout, out);
            Write(stderr, err);
            done += chunk;
        }
        return 0;
    }
    if (mode == "raw" && args.size() > 2) {
        std::string bytes;
        for (size_t i = 0; i + 1 < args[2].size(); i += 2)
            bytes.push_back(static_cast<char>(Hex(args[2][i]) * 16 + Hex(args[2][i + 1])));
        Write(stdout, bytes);
        return 0;
    }
    if (mode == "exit" && args.size() > 2) {
        Write(stdout, "adios\n");
        return std::atoi(args[2].c_str());
    }
    if (mode == "sleep" && args.size() > 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(args[2].c_str())));
        return 0;
    }
    if ((mode == "tree" || mode == "orphan") && args.size() > 3) {
        long long grandchild = SpawnSleeper(self, args[3]);
        {
            std::ofstream f(args[2], std::ios::trunc);
            f << SelfId() << "\n" << grandchild << "\n";
        }
        Write(stdout, "iniciado\n");
        if (mode == "tree") std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(args[3].c_str())));
        return 0;
    }
    if (mode == "leave" && args.size() > 3) {
        long long grandchild = SpawnSleeper(self, args[3], true);
        {
            std::ofstream f(args[2], std::ios::trunc);
            f << SelfId() << "\n" << grandchild << "\n";
        }
        Write(stdout, "iniciado\n");
        return 0;
    }
    if (mode == "alive" && args.size() > 2) return Alive(std::atoll(args[2].c_str())) ? 0 : 1;
    if (mode == "kill" && args.size() > 2) {
#ifdef _WIN32
        HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(std::atoll(args[2].c_str())));
        if (!h) return 1;
        const bool ok = TerminateProcess(h, 1) != 0;
        CloseHandle(h);
        return ok ? 0 : 1;
#else
        return kill(static_cast<pid_t>(std::atoll(args[2].c_str())), SIGKILL) == 0 ? 0 : 1;
#endif
    }
#ifdef _WIN32
    if (mode == "mutex" && args.size() > 2) {
        const std::wstring name(args[2].begin(), args[2].end());  // ASCII names only
        SetLastError(0);
        HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
        const DWORD error = GetLastError();
        if (h) CloseHandle(h);
        return (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) ? 3 : 0;
    }
    if (mode == "unregister" && args.size() > 2) {
        // An uninstaller's last step: its own entry of the user's Uninstall key goes.
        const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                                 std::wstring(args[2].begin(), args[2].end());  // ASCII names only
        if (RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()) != ERROR_SUCCESS) return 4;
        const LSTATUS gone = RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
        return gone == ERROR_SUCCESS || gone == ERROR_FILE_NOT_FOUND ? 0 : 4;
    }
#endif
    Write(stderr, "kz_child: modo desconocido\n");
    return 99;
}
