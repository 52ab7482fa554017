#include "core/base/quoting.h"

namespace kz::Quoting {

namespace {

// Blanks and quotes split or open an argument; control characters (CR, LF,
// NUL...) are quoted too, so that no later step (cmd turning a line break
// into a blank) can split the argument.
bool NeedsQuotes(std::string_view text) {
    if (text.empty()) return true;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == ' ' || c == '"') return true;
    }
    return false;
}

}  // namespace

std::string WinArg(std::string_view text) {
    if (!NeedsQuotes(text)) return std::string(text);
    std::string out = "\"";
    size_t i = 0;
    while (true) {
        size_t backslashes = 0;
        while (i < text.size() && text[i] == '\\') {
            ++i;
            ++backslashes;
        }
        if (i == text.size()) {
            // Backslashes before the closing quote must be doubled, or the
            // last one would escape it.
            out.append(backslashes * 2, '\\');
            break;
        }
        if (text[i] == '"') {
            out.append(backslashes * 2 + 1, '\\');
            out.push_back('"');
        } else {
            out.append(backslashes, '\\');
            out.push_back(text[i]);
        }
        ++i;
    }
    out.push_back('"');
    return out;
}

std::string WinArgs(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        if (!out.empty()) out.push_back(' ');
        out += WinArg(a);
    }
    return out;
}

std::vector<std::string> SplitWinArgs(std::string_view line) {
    // The rules of CommandLineToArgvW for every argument after the program
    // name: 2n backslashes before a quote give n backslashes and the quote
    // toggles quoting; 2n+1 give n backslashes and a literal quote; other
    // backslashes are literal; a third quote in a row inside quotes is a
    // literal quote.
    std::vector<std::string> args;
    std::string cur;
    bool inArg = false;
    int qcount = 0;
    size_t bcount = 0;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if ((c == ' ' || c == '\t') && qcount == 0) {
            if (inArg) {
                args.push_back(cur);
                cur.clear();
                inArg = false;
            }
            bcount = 0;
            ++i;
            continue;
        }
        inArg = true;
        if (c == '\\') {
            cur.push_back('\\');
            ++bcount;
            ++i;
        } else if (c == '"') {
            if (bcount % 2 == 0) {
                cur.resize(cur.size() - bcount / 2);
                ++qcount;
            } else {
                cur.resize(cur.size() - bcount / 2 - 1);
                cur.push_back('"');
            }
            ++i;
            bcount = 0;
            while (i < line.size() && line[i] == '"') {
                if (++qcount == 3) {
                    cur.push_back('"');
                    qcount = 0;
                }
                ++i;
            }
            if (qcount == 2) qcount = 0;
        } else {
            cur.push_back(c);
            bcount = 0;
            ++i;
        }
    }
    if (inArg) args.push_back(cur);
    return args;
}

std::string CmdEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        switch (c) {
            case '%':
                // A caret does not stop cmd's %NAME% expansion, which runs
                // first. "%%cd:~,%" reads back as a lone "%": the first "%"
                // stays, and the rest is an empty cut of %cd% that swallows
                // the "%" a variable name would need to end.
                out += "%%cd:~,%";
                break;
            case '(':
            case ')':
            case '!':
            case '^':
            case '"':
            case '<':
            case '>':
            case '&':
            case '|':
                out.push_back('^');
                out.push_back(c);
                break;
            case '\r':
            case '\n':
                out.push_back(' ');
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string CmdArg(std::string_view text) {
    return CmdEscape(WinArg(text));
}

std::string PsLiteral(std::string_view text) {
    std::string out = "'";
    out.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\'') {
            out += "''";
            continue;
        }
        // U+2018..U+201B are E2 80 98..9B in UTF-8.
        if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) == 0x80) {
            unsigned char third = static_cast<unsigned char>(text[i + 2]);
            if (third >= 0x98 && third <= 0x9B) {
                std::string_view quote = text.substr(i, 3);
                out += quote;
                out += quote;
                i += 2;
                continue;
            }
        }
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

}  // namespace kz::Quoting
