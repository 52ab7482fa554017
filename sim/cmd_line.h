#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// cmd.exe's reading of a command line, as the simulated interpreter needs it.
namespace kz::sim::cmd {

// What cmd.exe does with its own argument line: its switches, and for /c or
// /k the command text after the quote rule of "cmd /?" (without /s, a line
// of exactly two quotes around an executable's name with blanks and no
// special characters keeps them; otherwise a leading quote and the last quote
// of the line are removed).
struct Invocation {
    bool run = false;   // /c or /k was given
    bool keep = false;  // /k
    std::string text;   // the command text
};
// `isExecutable` tells whether a quoted name is a program the machine has.
Invocation ParseInvocation(std::string_view argumentLine, bool (*isExecutable)(std::string_view));

// %NAME% expansion as on cmd's command line: names compare case-insensitively;
// an undefined name is left as written. %NAME:~start,length% takes a cut of
// the value, counted in characters: a negative start counts from the end, a
// negative length ends that many characters before the end, a missing length
// takes the rest ("%NAME:~,%" is an empty cut); a cut outside the value is
// trimmed to it.
using Lookup = bool (*)(std::string_view name, std::string& value, void* context);
std::string ExpandVariables(std::string_view text, Lookup lookup, void* context);

struct Redirect {
    int handle = 1;       // 0 input, 1 output, 2 error output
    bool append = false;  // >>
    int duplicate = -1;   // n>&m: m
    std::string target;   // file name (quotes removed), e.g. "nul"
};

struct Node {
    enum class Kind { Simple, Group, Sequence, And, Or, Pipe };
    Kind kind = Kind::Simple;
    std::string text;                   // Simple: the command with carets consumed, quotes kept
    std::vector<Redirect> redirects;    // Simple and Group
    std::unique_ptr<Node> left, right;  // the operators
    std::unique_ptr<Node> body;         // Group
};

// Parses a command text: & (always), && (on success), || (on failure), |,
// ( ) groups, redirections (n>file, n>>file, <file, n>&m), ^ escapes and
// quoted stretches in which none of these count. `error` gets cmd's message
// for a line it refuses (such as a dangling operator), and then the result is
// null.
std::unique_ptr<Node> Parse(std::string_view text, std::string* error);

// A readable form of a parse (tests): Simple as [text]{redirects}, operators
// as (left OP right), groups as G(...).
std::string Describe(const Node* node);

// Splits a simple command into the program name and the rest, as cmd does:
// a quoted name runs to its closing quote; otherwise the name ends at a blank
// or at one of / , ; = (and for echo also at . : ( ). The rest starts right
// after the name (its separator is kept for echo, which prints it).
struct NameAndRest {
    std::string name;   // quotes removed
    std::string typed;  // as written, for the "not recognised" message
    std::string rest;
};
NameAndRest SplitName(std::string_view command);

}  // namespace kz::sim::cmd
