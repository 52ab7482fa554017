// The process runner against real child processes (the helper program): big
// output on both streams, exit codes, time-outs that take the whole process
// tree with them, a grandchild that keeps the pipes open, a missing program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/base/quoting.h"
#include "core/platform/shell.h"
#include "core/platform/shell_detail.h"
#include "tests/platform/child_process.h"
#include "tests/support/test_env.h"

namespace {

using kz::CommandResult;
namespace Shell = kz::Shell;
using kz::test::ChildProgram;
using Clock = std::chrono::steady_clock;

TEST(ShellStart, BothStreamsBeyondAPipeBufferComeBackWhole) {
    const size_t n = 200000;
    CommandResult r = Shell::Start(ChildProgram(), "flood " + std::to_string(n), 60);
    ASSERT_EQ(r.Code, 0) << r.Error;
    ASSERT_EQ(r.Output.size(), n);
    ASSERT_EQ(r.Error.size(), n);
    // Every 4096-byte chunk ends in its sequence digit: nothing lost or reordered.
    for (size_t chunk = 0; chunk * 4096 < n; ++chunk) {
        size_t last = std::min(n, (chunk + 1) * 4096) - 1;
        ASSERT_EQ(r.Output[last], static_cast<char>('0' + chunk % 10)) << "chunk " << chunk;
    }
    EXPECT_EQ(r.Error.find_first_not_of('e'), std::string::npos);
}

TEST(ShellStart, ExitCodeAndOutputArePassedOn) {
    CommandResult r = Shell::Start(ChildProgram(), "exit 3", 30);
    EXPECT_EQ(r.Code, 3);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Output, "adios\n");
    EXPECT_EQ(r.Error, "");
}

TEST(ShellStart, OutputOfOtherProgramsIsReadAsUtf8) {
    EXPECT_EQ(Shell::Start(ChildProgram(), "raw c3b1e282ac", 30).Output, "ñ€");
    // Bytes that are not UTF-8 become the replacement character.
    EXPECT_EQ(Shell::Start(ChildProgram(), "raw 41ff42", 30).Output,
              "A\xEF\xBF\xBD"
              "B");
}

TEST(ShellStart, TimeOutKillsTheChildAndItsGrandchild) {
    kz::test::TempDir dir;
    auto ids = dir.path() / "ids.txt";
    auto begin = Clock::now();
    CommandResult r = Shell::Start(ChildProgram(), "tree " + kz::Quoting::WinArg(ids.string()) + " 60000", 3);
    auto took = Clock::now() - begin;
    EXPECT_EQ(r, (CommandResult{-1, "", "timeout"}));
    EXPECT_LT(took, std::chrono::seconds(20));
    auto pids = kz::test::ReadIds(ids);
    ASSERT_EQ(pids.size(), 2u) << "the helper did not write its process ids";
    ASSERT_GT(pids[1], 0) << "the helper could not start its grandchild";
    EXPECT_TRUE(kz::test::GoneWithin(pids[0], std::chrono::seconds(5))) << "child " << pids[0] << " still runs";
    EXPECT_TRUE(kz::test::GoneWithin(pids[1], std::chrono::seconds(5))) << "grandchild " << pids[1] << " still runs";
}

TEST(ShellStart, GrandchildHoldingThePipesEndsAfterTheGrace) {
    kz::test::TempDir dir;
    auto ids = dir.path() / "ids.txt";
    auto begin = Clock::now();
    CommandResult r = Shell::Start(ChildProgram(), "orphan " + kz::Quoting::WinArg(ids.string()) + " 30000", 60);
    auto took = Clock::now() - begin;
    EXPECT_EQ(r, (CommandResult{-1, "", "timeout al capturar la salida"}));
    EXPECT_GE(took, std::chrono::milliseconds(4500));
    EXPECT_LT(took, std::chrono::seconds(20));
    auto pids = kz::test::ReadIds(ids);
    ASSERT_EQ(pids.size(), 2u);
    // The leftover grandchild goes with the command, not 30 s later.
    EXPECT_TRUE(kz::test::GoneWithin(pids[1], std::chrono::seconds(5)));
}

// A program a command opens and leaves running (away from the pipes) is
// not the command's to end: only a time-out ends the tree.
TEST(ShellStart, WhatACommandLeavesRunningAfterANormalExitKeepsRunning) {
    kz::test::TempDir dir;
    auto ids = dir.path() / "ids.txt";
    CommandResult r = Shell::Start(ChildProgram(), "leave " + kz::Quoting::WinArg(ids.string()) + " 60000", 30);
    EXPECT_EQ(r, (CommandResult{0, "iniciado\n", ""}));
    auto pids = kz::test::ReadIds(ids);
    ASSERT_EQ(pids.size(), 2u) << "the helper did not write its process ids";
    ASSERT_GT(pids[1], 0) << "the helper could not start its grandchild";
    EXPECT_TRUE(kz::test::ProcessAlive(pids[1])) << "the program the command left was killed";
    Shell::Start(ChildProgram(), "kill " + std::to_string(pids[1]), 30);
    EXPECT_TRUE(kz::test::GoneWithin(pids[1], std::chrono::seconds(5)));
}

TEST(ShellStart, MissingProgramGivesTheSystemMessage) {
    kz::test::TempDir dir;
    CommandResult r = Shell::Start((dir.path() / "no-existe-kz.exe").string(), "", 30);
    EXPECT_EQ(r.Code, -1);
    EXPECT_EQ(r.Output, "");
    EXPECT_FALSE(r.Error.empty());
    EXPECT_NE(r.Error, "no se pudo iniciar");
    EXPECT_NE(r.Error, "timeout");
}

TEST(ShellStart, HostileArgumentsReachARealChildUnchanged) {
    const auto& args = kz::test::HostileArguments();
    CommandResult r = Shell::Start(ChildProgram(), "args " + kz::Quoting::WinArgs(args), 30);
    ASSERT_EQ(r.Code, 0) << r.Error;
    std::string expected;
    for (const auto& a : args) expected += kz::test::HexOf(a) + "\n";
    EXPECT_EQ(r.Output, expected);
}

TEST(ShellStart, ControlCharactersReachARealChildUnchanged) {
    std::vector<std::string> texts;
    std::string expected;
    for (const auto& c : kz::test::ControlArguments()) {
        texts.push_back(c.text);
        expected += kz::test::HexOf(c.text) + "\n";
    }
    CommandResult r = Shell::Start(ChildProgram(), "args " + kz::Quoting::WinArgs(texts), 30);
    ASSERT_EQ(r.Code, 0) << r.Error;
    EXPECT_EQ(r.Output, expected);
}

// A child started on one thread must never inherit (and so hold open) the
// pipes of a command started at the same moment on another thread.
TEST(ShellStart, ConcurrentCommandsDoNotHoldEachOthersPipes) {
    std::atomic<bool> stop{false};
    std::thread sleeper([&] {
        while (!stop) Shell::Start(ChildProgram(), "sleep 8000", 30);
    });
    std::thread sleeper2([&] {
        while (!stop) Shell::Start(ChildProgram(), "sleep 8000", 30);
    });
    // A leaked pipe end would keep this command's output open for the
    // sleeper's 8 s, past the 5 s grace: code -1.
    for (int i = 0; i < 8; ++i) {
        CommandResult r = Shell::Start(ChildProgram(), "exit 0", 30);
        EXPECT_EQ(r, (CommandResult{0, "adios\n", ""})) << "round " << i;
    }
    stop = true;
    sleeper.join();
    sleeper2.join();
}

TEST(ShellOpenUrl, OnlyWebAndSettingsAddressesAreOpenable) {
    struct Case {
        const char* address;
        bool ok;
    };
    const Case cases[] = {
        {"https://example.com/soporte", true},
        {"HTTP://example.com", true},
        {"https://example.com/a?b=1&c=2#x", true},
        {"ms-settings:gaming-gamemode", true},
        {"ms-settings:", true},
        {"file:///C:/Windows/System32/calc.exe", false},
        {"C:\\Windows\\System32\\calc.exe", false},
        {"calc.exe", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https://example.com/\" --disable-security", false},
        {"https://example.com/ x", false},
        {"https://example.com/\nx", false},
        {"ms-settings:display\" & calc", false},
        {"ms-settings:display calc", false},
        {"shell:startup", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Shell::IsOpenableUrl(c.address), c.ok) << c.address;
        if (!c.ok) {
            EXPECT_FALSE(Shell::OpenUrl(c.address)) << c.address;
        }
    }
}

TEST(ShellPowerShell, ScriptIsEncodedAsBase64OfUtf16) {
    // "a" is 61 00; "ñ" is F1 00.
    EXPECT_EQ(Shell::EncodeScript("a"), "YQA=");
    EXPECT_EQ(Shell::EncodeScript("añ"), "YQDxAA==");
    EXPECT_EQ(Shell::EncodeScript("Get-Date"), "RwBlAHQALQBEAGEAdABlAA==");
    // Outside the basic plane: a surrogate pair.
    EXPECT_EQ(Shell::EncodeScript("\xF0\x9F\x98\x80"), "PdgA3g==");
    EXPECT_EQ(Shell::EncodeScript(""), "");
}

}  // namespace

// cmd.exe and the console tools started without cmd print in the OEM code
// page; every other program is read as UTF-8.
TEST(ShellDecoding, ConsoleSystemToolsAreReadInTheOemCodePage) {
    for (const char* program : {"cmd.exe", "CMD", "bcdedit.exe", "sc", "schtasks.exe", "powercfg", "netsh.exe",
                                "fsutil", "reg.exe", "ipconfig", "DISM.exe", "dism", "sfc.exe"})
        EXPECT_TRUE(kz::Shell::detail::PrintsInOemCodePage(program)) << program;
    for (const char* program : {"powershell.exe", "explorer.exe", "kz_child.exe", "C:\\Tools\\cmd.exe.bak", ""})
        EXPECT_FALSE(kz::Shell::detail::PrintsInOemCodePage(program)) << program;
}

// sfc.exe writes UTF-16LE into a pipe: read as such when the bytes show it,
// else as the OEM text of the other tools.
TEST(ShellDecoding, TheFileCheckersWideOutputIsRecognisedAndDecoded) {
    using namespace kz::Shell::detail;
    for (const char* program : {"sfc.exe", "SFC", "C:\\Windows\\System32\\sfc.exe"})
        EXPECT_TRUE(PrintsUtf16(program)) << program;
    for (const char* program : {"dism.exe", "sfc.exe.bak", "cmd.exe"}) EXPECT_FALSE(PrintsUtf16(program)) << program;

    const std::string wide("P\0r\0o\0t\0e\0c\0c\0i\0\xF3\0n\0\r\0\n\0", 24);
    struct Case {
        const char* name;
        std::string bytes;
        bool wide;
        std::string text;
    };
    const Case cases[] = {
        {"no mark, NULs at odd offsets", wide, true, "Protecci\xC3\xB3n\r\n"},
        {"byte-order mark", std::string("\xFF\xFE", 2) + wide, true, "Protecci\xC3\xB3n\r\n"},
        {"a pair of surrogates", std::string("\x3D\xD8\x00\xDE", 4), false, "\xF0\x9F\x98\x80"},
        {"a lone surrogate and half a unit (as many NULs even as odd: not wide)",
         std::string("\x00\xD8"
                     "a\0"
                     "b",
                     5),
         false,
         "\xEF\xBF\xBD"
         "a\xEF\xBF\xBD"},
        {"OEM text", "Protecci\xA2n\r\n", false, ""},
        {"nothing", "", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LooksLikeUtf16Le(c.bytes), c.wide) << c.name;
        if (!c.text.empty()) {
            EXPECT_EQ(FromUtf16Le(c.bytes), c.text) << c.name;
        }
    }
}
