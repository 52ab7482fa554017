/*
 * Reads a cmd command line in separate stages that pass strings and trees along and share no
 * state. ParseInvocation takes the command text out of the switches, ExpandVariables replaces the
 * names between percent signs, and Parse runs a Lexer over the text and a recursive-descent Parser
 * over its tokens to build a tree of Nodes. Expansion has to come before Parse if operators and
 * quotes inside a variable's value are to count as typed ones. SplitName later cuts the text of
 * one Simple node into name and arguments, and Describe prints a tree.
 */
#include "sim/cmd_line.h"

#include <algorithm>
#include <optional>

#include "sim/text.h"

namespace kz::sim::cmd {

namespace {
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
}  // namespace

// Reads switches until /c or /k turns up. `/d /s /c "echo a"` gives run true and the text `echo
// a`; a line that has neither switch comes back with run false and no text.
Invocation ParseInvocation(std::string_view line, bool (*isExecutable)(std::string_view)) {
    Invocation inv;
    std::size_t i = 0;
    bool sFlag = false;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        // A word without a slash ends the scan, so "echo /c dir" has run false.
        if (i >= line.size() || line[i] != '/') break;
        // A name also stops at the next slash, so "/d/s/c" is read as three switches. Stepping
        // over the slash here moves the scan on even when the name is empty, as in "//".
        std::size_t start = ++i;
        while (i < line.size() && !IsBlank(line[i]) && line[i] != '/') ++i;
        std::string sw = text::Lower(line.substr(start, i - start));
        // The first letter alone decides, so "/cver" is /c with the command "ver". The name was
        // lowered above, so /C and /K count too.
        if (!sw.empty() && (sw[0] == 'c' || sw[0] == 'k')) {
            inv.run = true;
            inv.keep = sw[0] == 'k';
            // Whatever follows the switch letter is already command text.
            i = start + 1;
            break;
        }
        // Other switches are passed over without effect. /s has to stand before /c or /k, because
        // the scan ends there and a later "/s" is part of the command.
        if (sw == "s") sFlag = true;
    }
    if (!inv.run) return inv;
    std::string_view rest = line.substr(i);
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    std::string t(rest);

    // Rule 1 of cmd's quote handling: keep the quotes.
    std::size_t quotes = 0;
    for (char c : t)
        if (c == '"') ++quotes;
    // With exactly two quotes and one of them in front, the find below must succeed, so `close`
    // needs no check for npos.
    if (!sFlag && quotes == 2 && !t.empty() && t.front() == '"') {
        std::size_t close = t.find('"', 1);
        std::string_view inside = std::string_view(t).substr(1, close - 1);
        bool special = inside.find_first_of("&<>()@^|") != std::string_view::npos;
        bool blank = inside.find_first_of(" \t") != std::string_view::npos;
        // `"C:\My Tools\sc.exe" query` keeps its quotes if isExecutable accepts the path; without
        // them the name would end at the blank. A null isExecutable means the quotes are stripped.
        if (!special && blank && isExecutable && isExecutable(inside)) {
            inv.text = t;
            return inv;
        }
    }
    // Rule 2: strip the first quote and the last one.
    if (!t.empty() && t.front() == '"') {
        // The last quote goes first, since erasing the front one would shift its position. Text
        // after it stays: `"dir" /b` becomes `dir /b`. If the front quote is the only one, `last`
        // is 0 and it is erased just once.
        std::size_t last = t.rfind('"');
        if (last > 0) t.erase(last, 1);
        t.erase(0, 1);
    }
    inv.text = t;
    return inv;
}

namespace {

// A number of a cut as cmd reads it: an optional sign and decimal digits; no
// digits count as 0. False when anything else follows before `stop`.
bool CutNumber(std::string_view& s, char stop, long long& n) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    long long v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // Once v reaches 13 digits, further ones are read but not added, so a very long number
        // cannot overflow. Cut trims the result to the value's length anyway.
        if (v < 1000000000000LL) v = v * 10 + (s[i] - '0');
        ++i;
    }
    // The number is consumed from the caller's view, which then starts at `stop` or is empty on
    // success.
    s.remove_prefix(i);
    n = negative ? -v : v;
    return s.empty() || s.front() == stop;
}

// The byte offset of each character of UTF-8 text, and its size at the end.
std::vector<std::size_t> CharacterStarts(std::string_view value) {
    // "añb" gives 0, 1, 3, 4: bytes of the form 10xxxxxx continue a character and start none. The
    // size at the end makes the character count starts.size() - 1 and gives a cut that reaches the
    // end its closing offset; an empty value gives just 0.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < value.size(); ++i)
        if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(value.size());
    return starts;
}

// "~start[,length]" applied to a value; nothing when `spec` is no cut.
std::optional<std::string> Cut(std::string_view value, std::string_view spec) {
    if (spec.empty() || spec.front() != '~') return std::nullopt;
    spec.remove_prefix(1);
    long long start = 0;
    if (!CutNumber(spec, ',', start)) return std::nullopt;
    const std::vector<std::size_t> starts = CharacterStarts(value);
    const long long length = static_cast<long long>(starts.size()) - 1;
    // With "abcdef", "~-3,2" starts at -3 + 6 = 3 and gives "de". A start further back than the
    // whole value becomes 0.
    if (start < 0) start = std::max(0LL, start + length);
    start = std::min(start, length);
    long long count = length - start;
    if (!spec.empty()) {
        spec.remove_prefix(1);  // the comma
        // Anything left after the length makes the spec no cut, so "~1,2x" fails and the reference
        // stays as written.
        if (!CutNumber(spec, '\0', count) || !spec.empty()) return std::nullopt;
        // A negative length is turned into a count from start: "~1,-2" on "abcdef" gives 6 - 2 - 1
        // = 3 characters, "bcd". If that end lies before start, the count is 0.
        if (count < 0) count = std::max(0LL, length + count - start);
        // This and the limits on start keep start + count between 0 and length, so both lookups in
        // `starts` below stay in range.
        count = std::min(count, length - start);
    }
    const std::size_t from = starts[static_cast<std::size_t>(start)];
    const std::size_t to = starts[static_cast<std::size_t>(start + count)];
    return std::string(value.substr(from, to - from));
}

// The value of "%name%", with a cut when the name carries one.
bool Value(std::string_view name, Lookup lookup, void* context, std::string& value) {
    // False tells ExpandVariables to leave the reference as written. "%%" arrives here as an empty
    // name, and a null lookup leaves the whole line unchanged.
    if (name.empty() || !lookup) return false;
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) return lookup(name, value, context);
    if (colon == 0) return false;
    std::string whole;
    // "PATH:~0,3" looks up "PATH" and cuts the result. A suffix that is no cut, such as
    // "PATH:a=b", fails below even though the variable exists.
    if (!lookup(name.substr(0, colon), whole, context)) return false;
    std::optional<std::string> cut = Cut(whole, name.substr(colon + 1));
    if (!cut) return false;
    value = std::move(*cut);
    return true;
}

}  // namespace

// Makes one pass from left to right. Values go straight to the output and are not scanned again,
// so a percent sign inside a value opens no new name. Quotes and carets have no meaning at this
// stage.
std::string ExpandVariables(std::string_view s, Lookup lookup, void* context) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '%') {
            out.push_back(s[i++]);
            continue;
        }
        std::size_t close = s.find('%', i + 1);
        if (close == std::string_view::npos) {
            out.append(s.substr(i));
            break;
        }
        std::string_view name = s.substr(i + 1, close - i - 1);
        std::string value;
        if (Value(name, lookup, context, value)) {
            out += value;
            i = close + 1;
        } else {
            // Left as written; the closing % may open the next name.
            out.append(s.substr(i, close - i));
            // In "50% of %CD%" the first pair encloses " of ", which is unlikely to be a name. The
            // text up to the second % is copied, and that % then opens "CD". Skipping past it
            // would lose the reference.
            i = close;
        }
    }
    return out;
}

namespace {

enum class Tok { Text, Amp, AndAnd, Pipe, OrOr, LParen, RParen, Redir };

// The kind tells which member carries data: `text` for Text, `redirect` for Redir. Operators and
// parentheses leave both at their defaults.
struct Token {
    Tok kind = Tok::Text;
    std::string text;
    Redirect redirect;
};

// Splits the line into stretches of text, operators, group parentheses and redirections. Quotes
// stay in the text, because SplitName and the argument splitting still need them; carets are
// consumed here.
class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    // `cur` collects text until an operator, a group parenthesis or a redirection flushes it.
    // "echo a>nul & ver" gives Text "echo a", Redir, Text " ", Amp, Text " ver"; the Parser has to
    // cope with such blank pieces. An unclosed quote runs to the end and is no error. The one
    // failure is a redirection without a target.
    bool Run(std::vector<Token>& out, std::string* error) {
        std::string cur;
        bool quoted = false;
        int depth = 0;
        auto flush = [&]() {
            if (!cur.empty()) {
                out.push_back(Token{Tok::Text, cur, {}});
                cur.clear();
            }
        };
        // Whether the text since the last operator is blank (a '(' there opens a group).
        auto atCommandStart = [&]() {
            if (!text::Trim(cur).empty()) return false;
            for (auto it = out.rbegin(); it != out.rend(); ++it) {
                if (it->kind == Tok::Text) {
                    if (!text::Trim(it->text).empty()) return false;
                    continue;
                }
                // After & | or an opening parenthesis a new command begins, so '(' opens a group.
                // After a redirection or a closing parenthesis it is plain text, as it is in "echo
                // (x)", where `cur` is not blank.
                return it->kind != Tok::Redir && it->kind != Tok::RParen;
            }
            return true;
        };
        std::size_t i = 0;
        while (i < s_.size()) {
            char c = s_[i];
            if (quoted) {
                cur.push_back(c);
                if (c == '"') quoted = false;
                ++i;
                continue;
            }
            switch (c) {
                case '"':
                    quoted = true;
                    cur.push_back(c);
                    ++i;
                    break;
                case '^':
                    // The next character is taken as it is; a caret at the end vanishes.
                    if (i + 1 < s_.size()) cur.push_back(s_[i + 1]);
                    // Stepping over both characters keeps an escaped quote from opening a quoted
                    // stretch. With a caret at the end, i passes the size by one, which the loop's
                    // test allows.
                    i += 2;
                    break;
                case '&':
                    flush();
                    // The pair is tested first; otherwise "&&" would come out as two Amp tokens.
                    if (i + 1 < s_.size() && s_[i + 1] == '&') {
                        out.push_back(Token{Tok::AndAnd, "", {}});
                        i += 2;
                    } else {
                        out.push_back(Token{Tok::Amp, "", {}});
                        ++i;
                    }
                    break;
                case '|':
                    flush();
                    if (i + 1 < s_.size() && s_[i + 1] == '|') {
                        out.push_back(Token{Tok::OrOr, "", {}});
                        i += 2;
                    } else {
                        out.push_back(Token{Tok::Pipe, "", {}});
                        ++i;
                    }
                    break;
                case '(':
                    if (atCommandStart()) {
                        flush();
                        out.push_back(Token{Tok::LParen, "", {}});
                        ++depth;
                    } else {
                        cur.push_back(c);
                    }
                    ++i;
                    break;
                case ')':
                    // Outside a group a closing parenthesis is ordinary text, so "echo a)" prints
                    // it.
                    if (depth > 0) {
                        flush();
                        out.push_back(Token{Tok::RParen, "", {}});
                        --depth;
                    } else {
                        cur.push_back(c);
                    }
                    ++i;
                    break;
                case '<':
                case '>': {
                    Redirect r;
                    r.handle = c == '<' ? 0 : 1;
                    // A single digit right before, standing alone, names the handle.
                    if (!cur.empty() && cur.back() >= '0' && cur.back() <= '9' &&
                        (cur.size() == 1 || IsBlank(cur[cur.size() - 2]))) {
                        // "echo a 2>nul" redirects handle 2 and leaves the text "echo a ". In
                        // "echo a2>nul" the digit belongs to a word, so it stays and handle 1 is
                        // redirected.
                        r.handle = cur.back() - '0';
                        cur.pop_back();
                    }
                    ++i;
                    if (c == '>' && i < s_.size() && s_[i] == '>') {
                        r.append = true;
                        ++i;
                    }
                    // An & without a digit after it is no duplicate: ">&b" goes to the target
                    // loop, which stops at the & with an empty target and fails.
                    if (i + 1 < s_.size() && s_[i] == '&' && s_[i + 1] >= '0' && s_[i + 1] <= '9') {
                        r.duplicate = s_[i + 1] - '0';
                        i += 2;
                    } else {
                        while (i < s_.size() && IsBlank(s_[i])) ++i;
                        std::string target;
                        bool q = false;
                        while (i < s_.size()) {
                            char d = s_[i];
                            if (q) {
                                if (d == '"')
                                    q = false;
                                else
                                    target.push_back(d);
                                ++i;
                                continue;
                            }
                            if (d == '"') {
                                q = true;
                                ++i;
                                continue;
                            }
                            if (d == '^' && i + 1 < s_.size()) {
                                target.push_back(s_[i + 1]);
                                i += 2;
                                continue;
                            }
                            // The closing parenthesis ends a target only inside a group, so that
                            // "(ver>nul)" still closes. Quoted or escaped characters were taken
                            // above and do not reach this test.
                            if (IsBlank(d) || d == '&' || d == '|' || d == '<' || d == '>' || (d == ')' && depth > 0))
                                break;
                            target.push_back(d);
                            ++i;
                        }
                        if (target.empty()) {
                            if (error) *error = "La sintaxis del comando no es correcta.";
                            return false;
                        }
                        r.target = target;
                    }
                    // The text before the redirection has to come out ahead of it. Text after it
                    // starts a new piece, and Parser::Command joins the two: "echo a>nul b" runs
                    // "echo a b".
                    flush();
                    Token t;
                    t.kind = Tok::Redir;
                    t.redirect = r;
                    out.push_back(t);
                    break;
                }
                default:
                    cur.push_back(c);
                    ++i;
                    break;
            }
        }
        flush();
        return true;
    }

private:
    // A view, not a copy: the text must outlive the lexer.
    std::string_view s_;
};

// Each level calls the next tighter one: Sequence, Conditional, PipeLine, Command, and Command
// goes back to Sequence for a group. After Fail the methods still return partial nodes while the
// loops stop on ok_, and Top throws the partial tree away.
class Parser {
public:
    Parser(std::vector<Token> toks) : t_(std::move(toks)) {}

    std::unique_ptr<Node> Top(std::string* error) {
        auto n = Sequence();
        // Leftover tokens are an error too: in "(a) b" the group ends at its parenthesis and
        // nobody consumes " b".
        if (!ok_ || pos_ != t_.size()) {
            if (error) *error = error_.empty() ? "La sintaxis del comando no es correcta." : error_;
            return nullptr;
        }
        return n;
    }

private:
    bool Is(Tok k) const { return pos_ < t_.size() && t_[pos_].kind == k; }

    void Fail(std::string message) {
        // The first message is kept, so an enclosing group that also fails does not replace the
        // more exact one.
        if (ok_) error_ = std::move(message);
        ok_ = false;
    }

    std::unique_ptr<Node> Binary(Node::Kind kind, std::unique_ptr<Node> l, std::unique_ptr<Node> r) {
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->left = std::move(l);
        n->right = std::move(r);
        return n;
    }

    // a & b: the right side may be empty ("echo a &").
    std::unique_ptr<Node> Sequence() {
        auto left = Conditional();
        while (ok_ && Is(Tok::Amp)) {
            ++pos_;
            // "echo a &" returns the left side alone, without a Sequence node. A blank after the &
            // is a token, so there the right side becomes a Simple node with blank text, which
            // runs nothing.
            if (pos_ == t_.size() || Is(Tok::RParen)) break;
            auto right = Conditional();
            left = Binary(Node::Kind::Sequence, std::move(left), std::move(right));
        }
        return left;
    }

    std::unique_ptr<Node> Conditional() {
        auto left = PipeLine();
        while (ok_ && (Is(Tok::AndAnd) || Is(Tok::OrOr))) {
            // Kind and operator text have to be read before pos_ moves past the token. && and ||
            // rank equally and group to the left: "a || b && c" is ((a || b) && c).
            Node::Kind kind = Is(Tok::AndAnd) ? Node::Kind::And : Node::Kind::Or;
            const char* op = Is(Tok::AndAnd) ? "&&" : "||";
            ++pos_;
            // Command accepts an empty command at the end of the tokens, so without this test "a
            // &&" would parse.
            if (!StartsCommand()) {
                Fail(std::string("No se esperaba ") + op + " en este momento.");
                return left;
            }
            auto right = PipeLine();
            left = Binary(kind, std::move(left), std::move(right));
        }
        return left;
    }

    std::unique_ptr<Node> PipeLine() {
        auto left = Command();
        while (ok_ && Is(Tok::Pipe)) {
            ++pos_;
            if (!StartsCommand()) {
                Fail("No se esperaba | en este momento.");
                return left;
            }
            auto right = Command();
            // "a | b | c" becomes ((a | b) | c).
            left = Binary(Node::Kind::Pipe, std::move(left), std::move(right));
        }
        return left;
    }

    bool IsBlankText(std::size_t at) const {
        return at < t_.size() && t_[at].kind == Tok::Text && text::Trim(t_[at].text).empty();
    }

    // Whether a command follows (blanks before it do not count).
    bool StartsCommand() const {
        std::size_t at = pos_;
        while (IsBlankText(at)) ++at;
        if (at >= t_.size()) return false;
        Tok k = t_[at].kind;
        return k == Tok::Text || k == Tok::LParen || k == Tok::Redir;
    }

    std::unique_ptr<Node> Command() {
        auto n = std::make_unique<Node>();
        // Blanks before the command (or before a group, or an operator) count for nothing.
        std::size_t lead = pos_;
        while (IsBlankText(lead)) ++lead;
        // Blank tokens are dropped only before a group or an operator. Before a redirection they
        // stay and join the text, where SplitName skips them.
        if (lead < t_.size() && t_[lead].kind != Tok::Text && t_[lead].kind != Tok::Redir) pos_ = lead;
        if (Is(Tok::LParen)) {
            ++pos_;
            n->kind = Node::Kind::Group;
            // An empty group is accepted: Command sees the closing parenthesis and returns a
            // Simple node without text.
            n->body = Sequence();
            if (!Is(Tok::RParen)) {
                Fail("La sintaxis del comando no es correcta.");
                return n;
            }
            ++pos_;
            while (Is(Tok::Redir) || (Is(Tok::Text) && text::Trim(t_[pos_].text).empty())) {
                if (Is(Tok::Redir)) n->redirects.push_back(t_[pos_].redirect);
                ++pos_;
            }
            return n;
        }
        n->kind = Node::Kind::Simple;
        if (Is(Tok::AndAnd) || Is(Tok::OrOr) || Is(Tok::Pipe)) {
            const char* op = Is(Tok::AndAnd) ? "&&" : Is(Tok::OrOr) ? "||" : "|";
            Fail(std::string("No se esperaba ") + op + " en este momento.");
            return n;
        }
        if (Is(Tok::Amp)) {
            Fail("No se esperaba & en este momento.");
            return n;
        }
        // Redirections may stand anywhere among the words. They are stored in written order, on
        // which their effect depends.
        while (Is(Tok::Text) || Is(Tok::Redir)) {
            if (Is(Tok::Text))
                n->text += t_[pos_].text;
            else
                n->redirects.push_back(t_[pos_].redirect);
            ++pos_;
        }
        return n;
    }

    std::vector<Token> t_;
    // The next unread token. It only moves forward.
    std::size_t pos_ = 0;
    bool ok_ = true;
    std::string error_;
};

}  // namespace

// Null means a refused line. Empty text is not refused: it gives a Simple node with empty text.
// `error` may be null and is left alone on success.
std::unique_ptr<Node> Parse(std::string_view s, std::string* error) {
    std::vector<Token> toks;
    Lexer lex(s);
    if (!lex.Run(toks, error)) return nullptr;
    Parser p(std::move(toks));
    return p.Top(error);
}

// "echo a 2>&1" prints as [echo a ]{2>&1}; the blank shows where the redirection was cut out.
std::string Describe(const Node* n) {
    if (!n) return "null";
    std::string redir;
    for (const auto& r : n->redirects) {
        redir += "{" + std::to_string(r.handle) + (r.handle == 0 ? "<" : (r.append ? ">>" : ">"));
        redir += r.duplicate >= 0 ? "&" + std::to_string(r.duplicate) : r.target;
        redir += "}";
    }
    switch (n->kind) {
        case Node::Kind::Simple:
            return "[" + n->text + "]" + redir;
        case Node::Kind::Group:
            return "G(" + Describe(n->body.get()) + ")" + redir;
        case Node::Kind::Sequence:
            return "(" + Describe(n->left.get()) + " & " + Describe(n->right.get()) + ")";
        case Node::Kind::And:
            return "(" + Describe(n->left.get()) + " && " + Describe(n->right.get()) + ")";
        case Node::Kind::Or:
            return "(" + Describe(n->left.get()) + " || " + Describe(n->right.get()) + ")";
        case Node::Kind::Pipe:
            return "(" + Describe(n->left.get()) + " | " + Describe(n->right.get()) + ")";
    }
    return "";
}

NameAndRest SplitName(std::string_view command) {
    NameAndRest r;
    std::size_t i = 0;
    while (i < command.size() && (IsBlank(command[i]) || command[i] == '@')) ++i;
    std::size_t start = i;
    if (i < command.size() && command[i] == '"') {
        std::size_t close = command.find('"', i + 1);
        // An unclosed quote takes the rest of the command as the name, and `rest` stays empty.
        if (close == std::string_view::npos) close = command.size();
        // A quoted name may go on unquoted ("C:\x"y): keep reading to a blank.
        std::size_t end = close == command.size() ? close : close + 1;
        std::string name(command.substr(i + 1, close - i - 1));
        while (end < command.size() && !IsBlank(command[end]) && command[end] != '/') {
            if (command[end] != '"') name.push_back(command[end]);
            ++end;
        }
        r.name = name;
        r.typed = std::string(command.substr(start, end - start));
        r.rest = std::string(command.substr(end));
        return r;
    }
    std::size_t end = i;
    while (end < command.size()) {
        char c = command[end];
        // "dir/b" splits into "dir" and "/b". The separator is left at the front of `rest`.
        if (IsBlank(c) || c == '/' || c == ',' || c == ';' || c == '=') break;
        // "echo.x" gives the name "echo" and the rest ".x", while a name such as "sc.exe" keeps
        // its dot.
        if ((c == '.' || c == ':' || c == '(') && text::IEquals(command.substr(start, end - start), "echo")) break;
        ++end;
    }
    r.name = std::string(command.substr(start, end - start));
    r.typed = r.name;
    r.rest = std::string(command.substr(end));
    return r;
}

}  // namespace kz::sim::cmd
