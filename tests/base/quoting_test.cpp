// The quoting helpers: whatever text goes in, the receiving parser gives it
// back unchanged and nothing in it escapes its argument or literal.
#include <gtest/gtest.h>

#include "core/base/quoting.h"
#include "tests/platform/child_process.h"

namespace {

namespace Q = kz::Quoting;

TEST(QuotingWinArg, RoundTripsThroughTheWindowsSplitter) {
    for (const auto& a : kz::test::HostileArguments()) {
        auto split = Q::SplitWinArgs(Q::WinArg(a));
        ASSERT_EQ(split.size(), 1u) << "[" << a << "] -> [" << Q::WinArg(a) << "]";
        EXPECT_EQ(split[0], a);
    }
    const auto& all = kz::test::HostileArguments();
    EXPECT_EQ(Q::SplitWinArgs(Q::WinArgs(all)), all);
}

// Line breaks and other control characters are quoted, so that cmd's blank
// for a line break stays inside the argument; a NUL survives the splitter
// (Shell refuses it before any real command line).
TEST(QuotingWinArg, ControlCharactersAreQuotedAndRoundTrip) {
    std::vector<std::string> texts;
    for (const auto& c : kz::test::ControlArguments()) texts.push_back(c.text);
    texts.push_back(std::string("a\0b", 3));
    for (const auto& t : texts) {
        const std::string quoted = Q::WinArg(t);
        EXPECT_EQ(quoted.front(), '"') << kz::test::HexOf(t);
        EXPECT_EQ(Q::SplitWinArgs(quoted), (std::vector<std::string>{t})) << kz::test::HexOf(t);
        // Once cmd's escaping has made blanks of the line breaks, still one argument.
        const std::string escaped = Q::CmdArg(t);
        EXPECT_EQ(escaped.find_first_of("\r\n"), std::string::npos) << kz::test::HexOf(t);
    }
    EXPECT_EQ(Q::WinArg("a\rb"), "\"a\rb\"");
    EXPECT_EQ(Q::CmdArg("a\rb"), "^\"a b^\"");
    EXPECT_EQ(Q::SplitWinArgs(Q::WinArgs(texts)), texts);
}

TEST(QuotingWinArg, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(Q::WinArg("plain"), "plain");
    EXPECT_EQ(Q::WinArg("C:\\dir\\file.txt"), "C:\\dir\\file.txt");
    EXPECT_EQ(Q::WinArg(""), "\"\"");
    EXPECT_EQ(Q::WinArg("a & calc"), "\"a & calc\"");
    EXPECT_EQ(Q::WinArg("x\" & y"), "\"x\\\" & y\"");
    EXPECT_EQ(Q::WinArg("C:\\Program Files\\x\\"), "\"C:\\Program Files\\x\\\\\"");
    EXPECT_EQ(Q::WinArg("a\\\\\"b"), "\"a\\\\\\\\\\\"b\"");
}

TEST(QuotingWinArg, SplitterFollowsTheWindowsRules) {
    // The documented examples of the C runtime's argument parsing.
    EXPECT_EQ(Q::SplitWinArgs("\"abc\" d e"), (std::vector<std::string>{"abc", "d", "e"}));
    EXPECT_EQ(Q::SplitWinArgs("a\\\\\\b d\"e f\"g h"), (std::vector<std::string>{"a\\\\\\b", "de fg", "h"}));
    EXPECT_EQ(Q::SplitWinArgs("a\\\\\\\"b c d"), (std::vector<std::string>{"a\\\"b", "c", "d"}));
    EXPECT_EQ(Q::SplitWinArgs("a\\\\\\\\\"b c\" d e"), (std::vector<std::string>{"a\\\\b c", "d", "e"}));
    EXPECT_EQ(Q::SplitWinArgs("  \t "), (std::vector<std::string>{}));
    EXPECT_EQ(Q::SplitWinArgs("\"\" x"), (std::vector<std::string>{"", "x"}));
    EXPECT_EQ(Q::SplitWinArgs("start= auto"), (std::vector<std::string>{"start=", "auto"}));
}

TEST(QuotingCmd, EveryMetacharacterIsEscaped) {
    EXPECT_EQ(Q::CmdEscape("a & calc"), "a ^& calc");
    EXPECT_EQ(Q::CmdEscape("(x)!<>|^\""), "^(x^)^!^<^>^|^^^\"");
    EXPECT_EQ(Q::CmdEscape("%PATH%"), "%%cd:~,%PATH%%cd:~,%");
    EXPECT_EQ(Q::CmdEscape("línea\r\nnueva"), "línea  nueva");
    EXPECT_EQ(Q::CmdArg("x\" & y"), "^\"x\\^\" ^& y^\"");
    // After the escaping no metacharacter stands alone: each is preceded by
    // a caret that is not itself escaped, and every % opens the empty cut.
    for (const auto& a : kz::test::HostileArguments()) {
        std::string e = Q::CmdArg(a);
        for (size_t i = 0; i < e.size(); ++i) {
            if (e[i] == '^') {
                ++i;
                continue;
            }
            if (e.compare(i, 8, "%%cd:~,%") == 0) {
                i += 7;
                continue;
            }
            EXPECT_EQ(std::string("()%!<>|&\"").find(e[i]), std::string::npos) << a << " -> " << e;
        }
    }
}

// PowerShell's reading of a single-quoted literal: any of its five single
// quote characters ends it, unless another one follows, which makes the
// pair one literal quote (the second character is kept).
std::optional<std::string> ReadPsLiteral(const std::string& s, size_t* end) {
    auto quoteAt = [&](size_t i) -> size_t {
        if (i < s.size() && s[i] == '\'') return 1;
        if (i + 2 < s.size() + 0 && static_cast<unsigned char>(s[i]) == 0xE2 &&
            static_cast<unsigned char>(s[i + 1]) == 0x80) {
            unsigned char t = static_cast<unsigned char>(s[i + 2]);
            if (t >= 0x98 && t <= 0x9B) return 3;
        }
        return 0;
    };
    size_t q = quoteAt(0);
    if (!q) return std::nullopt;
    std::string out;
    size_t i = q;
    while (i < s.size()) {
        size_t a = quoteAt(i);
        if (a) {
            size_t b = quoteAt(i + a);
            if (!b) {
                *end = i + a;
                return out;
            }
            out += s.substr(i + a, b);
            i += a + b;
            continue;
        }
        out.push_back(s[i++]);
    }
    return std::nullopt;
}

TEST(QuotingPowerShell, LiteralHoldsTheTextAndEndsWhereItShould) {
    EXPECT_EQ(Q::PsLiteral("'; Remove-Item"), "'''; Remove-Item'");
    EXPECT_EQ(Q::PsLiteral(""), "''");
    EXPECT_EQ(Q::PsLiteral("‘x’"), "'‘‘x’’'");
    std::vector<std::string> texts = kz::test::HostileArguments();
    texts.push_back("‚a‛ ’; Remove-Item C:\\ ‘");
    texts.push_back("$(calc) `n ${env:PATH} @(1)");
    texts.push_back("\xE2\x80");  // a cut sequence stays as it is
    for (const auto& t : texts) {
        std::string lit = Q::PsLiteral(t);
        size_t end = 0;
        auto back = ReadPsLiteral(lit, &end);
        ASSERT_TRUE(back.has_value()) << t;
        EXPECT_EQ(*back, t);
        EXPECT_EQ(end, lit.size()) << "the literal of [" << t << "] ends early";
    }
}

}  // namespace
