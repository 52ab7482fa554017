/*
 * Starts a helper program as a child process and checks what its parent sees of it: output lines,
 * arguments, exit code and end. The usual order is to start it, read lines until ReadLine returns
 * false, then wait for the exit and ask for the code. A start that fails gives an empty result and
 * an error text, so the tests assert on the child before using it.
 */
#include "core/platform/child_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/child_process.h"

namespace kz {
namespace {

// Returns only once the output has ended, so a child that kept it open would hold the test here.
std::vector<std::string> AllLines(ChildProcess& child) {
    std::vector<std::string> lines;
    std::string line;
    while (child.ReadLine(line)) lines.push_back(line);
    return lines;
}

TEST(ChildProcess, ReadsLinesWithEitherLineEndAndTheLastWithout) {
    std::string error;
    // "uno\r\n\ndos\ntres" in hex.
    auto child = ChildProcess::Start(test::ChildProgram(), "raw " + test::HexOf("uno\r\n\ndos\ntres"), &error);
    ASSERT_TRUE(child) << error;
    // "\r\n" ends the first line, the lone "\n" after it makes the empty one, and "tres" counts
    // although no line end follows.
    EXPECT_EQ(AllLines(*child), (std::vector<std::string>{"uno", "", "dos", "tres"}));
    ASSERT_TRUE(child->WaitForExit(60000));
    EXPECT_EQ(child->ExitCode(), 0);
}

TEST(ChildProcess, ArgumentsArriveAsTheWindowsSplitGivesThem) {
    std::string error;
    auto child = ChildProcess::Start(test::ChildProgram(), "args \"dos palabras\" sola \"\"", &error);
    ASSERT_TRUE(child) << error;
    // The helper prints each argument in hex on a line of its own, so the blank inside the first
    // one cannot be taken for a separator. The empty argument arrives as an empty line.
    EXPECT_EQ(AllLines(*child),
              (std::vector<std::string>{test::HexOf("dos palabras"), test::HexOf("sola"), test::HexOf("")}));
}

TEST(ChildProcess, AFloodOnStandardErrorDoesNotBlockTheOutput) {
    std::string error;
    auto child = ChildProcess::Start(test::ChildProgram(), "flood 3000000", &error);
    ASSERT_TRUE(child) << error;
    std::size_t bytes = 0;
    // If nobody emptied standard error, the child would block once that pipe was full, and this
    // loop would wait for an end of output that never comes.
    for (const std::string& line : AllLines(*child)) bytes += line.size();
    EXPECT_EQ(bytes, 3000000u);
    ASSERT_TRUE(child->WaitForExit(60000));
    EXPECT_EQ(child->ExitCode(), 0);
}

TEST(ChildProcess, ExitCodeAndRefusedStarts) {
    std::string error;
    auto child = ChildProcess::Start(test::ChildProgram(), "exit 7", &error);
    ASSERT_TRUE(child) << error;
    EXPECT_EQ(AllLines(*child), std::vector<std::string>{"adios"});
    ASSERT_TRUE(child->WaitForExit(60000));
    EXPECT_EQ(child->ExitCode(), 7);

    EXPECT_FALSE(
        ChildProcess::Start(std::filesystem::path(test::ChildProgram()).parent_path() / "no-existe", "", &error));
    EXPECT_FALSE(error.empty());
    // Relative paths are never searched for.
    EXPECT_FALSE(ChildProcess::Start(KZ_TEST_CHILD_NAME, "exit 0", &error));
}

TEST(ChildProcess, KillTreeEndsTheChildAndItsChildWhileOutputIsRead) {
    test::TempDir dir;
    const auto ids = dir.path() / "ids.txt";
    std::string error;
    auto child = ChildProcess::Start(test::ChildProgram(), "tree \"" + ids.string() + "\" 120000", &error);
    ASSERT_TRUE(child) << error;
    std::string line;
    // This line has to be read before the file of ids: the test counts on both ids being written
    // by the time it arrives.
    ASSERT_TRUE(child->ReadLine(line));
    EXPECT_EQ(line, "iniciado");
    const std::vector<long long> pids = test::ReadIds(ids);
    ASSERT_EQ(pids.size(), 2u);
    // There is no exit code while the child still runs, which an empty optional tells apart from
    // code 0.
    EXPECT_FALSE(child->ExitCode().has_value());
    child->KillTree();
    EXPECT_FALSE(child->ReadLine(line));  // the output ends with the tree
    EXPECT_TRUE(child->WaitForExit(60000));
    // WaitForExit covers only the child itself. The process it started is looked up by its id,
    // with time allowed for it to disappear.
    EXPECT_TRUE(test::GoneWithin(pids[1], std::chrono::seconds(30)));
}

}  // namespace
}  // namespace kz
