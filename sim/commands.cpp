// The simulated command layer: cmd.exe's interpreter with its built-ins,
// Windows PowerShell's command line, and the dispatch to the registered tools
// and scripts.
#include "sim/commands.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/base/powershell_prelude.h"
#include "sim/cmd_line.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "sim/text.h"

namespace kz::sim {
namespace {

// The record keeps the latest entries only, so that a program that runs for
// hours does not grow it without end.
constexpr std::size_t kRecordLimit = 10000;

// The state shared by all threads; `mutex` guards every member. `tools` is keyed by what
// ProgramKey returns, so lookups have to go through it too. `scripts` is a vector because its keys
// are matched by content and its order settles ties.
struct Tables {
    std::mutex mutex;
    std::map<std::string, ToolHandler> tools;
    std::vector<std::pair<std::string, ScriptHandler>> scripts;
    std::deque<RecordedCommand> record;
    // An entry's index is `dropped` plus its position in the deque, so it stays valid while older
    // entries leave the front.
    std::size_t dropped = 0;  // entries let go from the front
};

// Built on first use, so a registration made from another file's static initialiser already finds
// it.
Tables& T() {
    static Tables t;
    return t;
}

// The time-out of the call this thread is answering, for its record entries.
thread_local int t_timeoutSeconds = 0;

// The record entry for a call, filled in with its exit code once it ends.
std::size_t RecordStart(RecordedCommand entry) {
    entry.timeoutSeconds = t_timeoutSeconds;
    auto& t = T();
    std::lock_guard lock(t.mutex);
    t.record.push_back(std::move(entry));
    while (t.record.size() > kRecordLimit) {
        t.record.pop_front();
        ++t.dropped;
    }
    // With 10000 entries and none dropped, the next call pushes one, drops one and returns 1 +
    // 10000 - 1 = 10000. RecordEnd takes this number.
    return t.dropped + t.record.size() - 1;
}

void RecordEnd(std::size_t index, int exitCode) {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    // The entry may have been pushed out or cleared while its call was running. Its index is then
    // below `dropped`, and the exit code is discarded instead of landing on another call's entry.
    if (index >= t.dropped && index - t.dropped < t.record.size()) t.record[index - t.dropped].exitCode = exitCode;
}

// "C:\\Windows\\System32\\SC.EXE" -> "sc".
std::string ProgramKey(std::string_view program) {
    std::string p(text::Trim(program));
    if (p.size() >= 2 && p.front() == '"' && p.back() == '"') p = p.substr(1, p.size() - 2);
    std::size_t slash = p.find_last_of("\\/");
    if (slash != std::string::npos) p = p.substr(slash + 1);
    p = text::Lower(p);
    for (std::string_view ext : {".exe", ".com"}) {
        // The strict comparison leaves a name that is just ".exe" unchanged. One extension is
        // removed at most.
        if (p.size() > ext.size() && p.compare(p.size() - ext.size(), ext.size(), ext) == 0) {
            p.resize(p.size() - ext.size());
            break;
        }
    }
    return p;
}

// Returns a copy, so the handler runs after the lock is released. A tool may then run further
// commands or register handlers; under the lock that would deadlock, since the mutex is not
// recursive.
std::optional<ToolHandler> FindTool(const std::string& key) {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    auto it = t.tools.find(key);
    if (it == t.tools.end()) return std::nullopt;
    return it->second;
}

// An exact key wins at once; otherwise the longest key that occurs in the script does. With
// "Get-Service" and "Get-Service -Name" registered, the script "Get-Service -Name x" goes to the
// second.
std::optional<ScriptHandler> FindScript(const std::string& script) {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    std::string_view trimmed = text::Trim(script);
    const ScriptHandler* best = nullptr;
    std::size_t bestLen = 0;
    for (const auto& [key, handler] : t.scripts) {
        if (key == script || key == trimmed) return handler;
        // An empty key would occur in every script, so it can match only exactly.
        if (key.empty()) continue;
        bool match = trimmed.substr(0, key.size()) == key || script.find(key) != std::string::npos;
        // On equal length the key registered first stays. `best` points into the table, which is
        // fine while the lock is held; the return below copies the handler.
        if (match && key.size() > bestLen) {
            best = &handler;
            bestLen = key.size();
        }
    }
    if (best) return *best;
    return std::nullopt;
}

const char* const kCrLf = "\r\n";

// cmd's working folder: the program starts the system tools, cmd among them,
// in the system folder.
const char* const kWorkingFolder = "C:\\Windows\\System32";

CommandOutput NotRecognised(const std::string& typed) {
    return CommandOutput{9009, "",
                         "'" + typed +
                             "' no se reconoce como un comando interno o externo,\r\nprograma o archivo por lotes "
                             "ejecutable.\r\n"};
}

// ---------------------------------------------------------------- PowerShell

constexpr int kPowerShellBadArguments = -196608;

// Finds the first line that is neither blank nor a # comment and returns its first word, with the
// line and a column counted from 1. For "  Get-Foo | x" that is "Get-Foo" at column 3.
std::string FirstTerm(const std::string& script, std::string& line, std::size_t& column) {
    std::size_t pos = 0;
    while (pos <= script.size()) {
        std::size_t end = script.find('\n', pos);
        if (end == std::string::npos) end = script.size();
        std::string l = script.substr(pos, end - pos);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        std::string_view t = text::Trim(l);
        if (!t.empty() && t.front() != '#') {
            std::size_t start = l.find_first_not_of(" \t");
            std::size_t stop = l.find_first_of(" \t|;(", start);
            if (stop == std::string::npos) stop = l.size();
            line = l;
            column = start + 1;
            return l.substr(start, stop - start);
        }
        pos = end + 1;
    }
    line.clear();
    column = 1;
    return "";
}

CommandOutput UnknownTerm(const std::string& script) {
    PowerShellError e;
    e.name = FirstTerm(script, e.line, e.column);
    // A script of nothing but comments has no term to complain about and ends with success.
    if (e.name.empty()) return CommandOutput{0, "", ""};
    e.message = "El término '" + e.name +
                "' no se reconoce como nombre de un cmdlet, función, archivo de script o programa ejecutable. "
                "Compruebe si escribió correctamente el nombre o, si incluyó una ruta de acceso, compruebe que dicha "
                "ruta es correcta e inténtelo de nuevo.";
    e.category = "ObjectNotFound: (" + e.name + ":String) [], CommandNotFoundException";
    e.id = "CommandNotFoundException";
    return CommandOutput{1, "", ErrorRecord(e)};
}

// Which PowerShell parameter an argument names (unique prefixes count, as
// powershell.exe accepts them); "" when none.
std::string PsParameter(const std::string& arg) {
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return "";
    std::string p = text::Lower(arg.substr(1));
    static const std::pair<const char*, const char*> kAliases[] = {
        {"e", "encodedcommand"},
        {"ec", "encodedcommand"},
        {"enc", "encodedcommand"},
        {"c", "command"},
        {"f", "file"},
        {"ep", "executionpolicy"},
        {"ex", "executionpolicy"},
        {"nop", "noprofile"},
        {"noni", "noninteractive"},
        {"w", "windowstyle"},
        {"nol", "nologo"},
    };
    // Aliases go first because some are ambiguous as prefixes: "e" fits both encodedcommand and
    // executionpolicy, and "c" fits command and configurationname.
    for (const auto& [alias, full] : kAliases)
        if (p == alias) return full;
    static const char* kFull[] = {
        "command",          "encodedcommand", "file", "noprofile", "noninteractive", "executionpolicy", "windowstyle",
        "nologo",           "noexit",         "sta",  "mta",       "inputformat",    "outputformat",    "version",
        "configurationname"};
    std::string found;
    for (const char* full : kFull) {
        std::string_view f(full);
        if (f == p) return full;
        if (f.substr(0, p.size()) == p) {
            // "-no" fits noprofile, noninteractive, nologo and noexit, so it names none; "-noe" is
            // enough for noexit.
            if (!found.empty()) return "";  // ambiguous
            found = full;
        }
    }
    return found;
}

// `readByProgram`: the output goes straight to the program (which reads it
// as UTF-8) rather than through cmd (whose output it reads in the OEM code
// page, so there the text arrives as printed).
CommandOutput PowerShell(std::string_view argumentLine, const std::string& input, const std::string& programName,
                         bool readByProgram) {
    // Walks the arguments until one supplies the script or an error; later arguments are then not
    // looked at as parameters. Known parameters without a branch below, such as -NoProfile, are
    // passed over.
    std::vector<std::string> args = SplitArgs(argumentLine);
    std::optional<std::string> script;
    std::string encodedError;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string p = PsParameter(args[i]);
        if (p == "executionpolicy" || p == "windowstyle" || p == "inputformat" || p == "outputformat" ||
            p == "version" || p == "configurationname") {
            // These parameters take a value, which must be skipped or it would be read as the
            // start of the command.
            ++i;
            continue;
        }
        if (p == "encodedcommand") {
            if (i + 1 >= args.size()) {
                encodedError = "Falta el parámetro de -EncodedCommand. Especifique un parámetro de tipo String.";
                break;
            }
            bool ok = false;
            std::vector<unsigned char> bytes = text::Base64Decode(args[i + 1], &ok);
            // The decoded bytes are UTF-16, two to a unit, so an odd count cannot be a valid
            // script.
            if (!ok || bytes.size() % 2 != 0) {
                encodedError =
                    "No se puede procesar el comando porque el valor especificado con -EncodedCommand no está "
                    "codificado correctamente. El valor debe estar codificado en Base64.";
                break;
            }
            script = text::Utf16LeToUtf8(bytes);
            break;
        }
        if (p == "command" || p.empty()) {
            // An argument that names no parameter is itself the first word of the command:
            // "-NoProfile Get-Date -Format o" runs "Get-Date -Format o". After -Command the script
            // begins one argument later.
            std::size_t from = p.empty() ? i : i + 1;
            std::string joined;
            for (std::size_t j = from; j < args.size(); ++j) {
                if (j > from) joined += ' ';
                joined += args[j];
            }
            // The words are joined by single blanks, and SplitArgs has already consumed the quotes
            // that grouped them. A lone "-" takes the script from the input instead.
            script = joined == "-" ? input : joined;
            break;
        }
        if (p == "file") {
            // No script file is ever opened: -File ends in this error whatever the path. The
            // variable carries any argument error, not just encoding ones.
            encodedError = "El argumento '" + (i + 1 < args.size() ? args[i + 1] : std::string()) +
                           "' del parámetro -File no existe. Proporcione la ruta de acceso a un archivo '.ps1' "
                           "existente como argumento del parámetro -File.";
            break;
        }
    }

    // The program's own prelude is not part of the script it means to run;
    // without it, PowerShell prints in the console's OEM code page.
    bool printsUtf8 = false;
    if (script && script->starts_with(PowerShellPrelude::kUtf8Output)) {
        script->erase(0, PowerShellPrelude::kUtf8Output.size());
        printsUtf8 = true;
    }

    RecordedCommand entry;
    entry.program = "powershell";
    entry.arguments = std::string(argumentLine);
    entry.script = script.value_or("");
    entry.utf8Output = printsUtf8;
    // Recorded before the handler runs, so commands the handler starts come after this entry.
    std::size_t index = RecordStart(entry);
    CommandOutput result;
    if (!encodedError.empty()) {
        result = CommandOutput{kPowerShellBadArguments, "", encodedError + "\r\n"};
    } else if (!script) {
        // No script: an interactive shell that reads an empty input and ends.
        result = CommandOutput{0, "", ""};
    } else if (text::Trim(*script).empty()) {
        // A blank script never reaches FindScript, not even for a handler registered under an
        // empty key.
        result = CommandOutput{0, "", ""};
    } else if (auto handler = FindScript(*script)) {
        ToolContext ctx{programName, *script, input};
        result = (*handler)(*script, ctx);
    } else {
        result = UnknownTerm(*script);
    }
    if (readByProgram && !printsUtf8) {
        const unsigned codePage = Machine::Read(
            [](const JsonValue& doc) { return static_cast<unsigned>(Json::Num(doc, "oem_codepage", 850)); });
        // Done last, so that the error texts made above are converted as well as a handler's
        // output.
        result.out = text::ToOemCodePage(result.out, codePage);
        result.err = text::ToOemCodePage(result.err, codePage);
    }
    RecordEnd(index, result.exitCode);
    return result;
}

// ---------------------------------------------------------------- cmd.exe

struct Env {
    JsonValue vars = JsonValue::object();
    std::string version;
};

bool LookupVar(std::string_view name, std::string& value, void* context) {
    const Env* env = static_cast<const Env*>(context);
    if (text::IEquals(name, "ERRORLEVEL")) {
        // A fixed value, because RunCmd expands the whole line before its first command runs:
        // "nosuch & echo %ERRORLEVEL%" prints 0.
        value = "0";
        return true;
    }
    for (auto it = env->vars.begin(); it != env->vars.end(); ++it) {
        // The member names of a JSON object compare by case, hence the scan instead of a direct
        // find. A value that is not a string is treated as absent.
        if (text::IEquals(it.key(), name) && it->is_string()) {
            value = it->get<std::string>();
            return true;
        }
    }
    // A dynamic variable: an environment variable of the same name wins.
    if (text::IEquals(name, "CD")) {
        value = kWorkingFolder;
        return true;
    }
    return false;
}

// Takes a snapshot of the variables and the version for one interpreter. If the registry lacks
// both values the version is "10.0.22631.0".
Env ReadEnv() {
    return Machine::Read([](const JsonValue& doc) {
        Env env;
        if (doc.is_object()) {
            auto e = doc.find("environment");
            if (e != doc.end() && e->is_object()) env.vars = *e;
        }
        const char* key = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
        auto build = registry::GetValue(doc, key, "CurrentBuildNumber");
        auto ubr = registry::GetValue(doc, key, "UBR");
        std::string b = build ? build->text : "22631";
        std::string u = ubr ? std::to_string(ubr->number) : "0";
        env.version = "10.0." + b + "." + u;
        return env;
    });
}

// The state of one interpreter, shared by reference over its whole tree. A nested cmd gets its own
// in RunCmd, so an exit there ends only the inner one.
struct Exec {
    Env env;
    int errorlevel = 0;
    bool exited = false;
};

struct Result {
    // Decides && and ||, and is kept apart from the errorlevel: echo succeeds but leaves the
    // errorlevel of the command before it.
    bool ok = true;
    std::string out;
    std::string err;
};

// Routes a command's two streams by its redirections: handle 1 and 2 start
// at the real output and error output; n>file sends n to the file (nul, or a
// file this machine does not keep: the text goes nowhere), n>&m to where m
// goes now.
void ApplyRedirects(const std::vector<cmd::Redirect>& redirects, Result& r) {
    enum Sink { Out, Err, None };
    // Indexed by handle; slot 0 is not used. Order matters: "1>nul 2>&1" silences both streams,
    // while "2>&1 1>nul" first points errors at the real output and then silences only the normal
    // output.
    Sink sink[3] = {None, Out, Err};
    for (const auto& rd : redirects) {
        if (rd.handle < 1 || rd.handle > 2) continue;
        if (rd.duplicate >= 1 && rd.duplicate <= 2)
            sink[rd.handle] = sink[rd.duplicate];
        else if (rd.duplicate < 0)
            sink[rd.handle] = None;
    }
    std::string out, err;
    auto send = [&](Sink s, const std::string& textIn) {
        if (s == Out)
            out += textIn;
        else if (s == Err)
            err += textIn;
    };
    // When both streams end in one place, all the output comes before all the errors; they are not
    // interleaved.
    send(sink[1], r.out);
    send(sink[2], r.err);
    r.out = std::move(out);
    r.err = std::move(err);
}

// Any input redirection from a file gives empty input, while a duplicate such as "<&3" leaves the
// input alone.
std::string InputFrom(const std::vector<cmd::Redirect>& redirects, const std::string& input) {
    std::string in = input;
    for (const auto& rd : redirects)
        if (rd.handle == 0 && rd.duplicate < 0) in.clear();  // nul, or a file this machine does not keep
    return in;
}

CommandOutput RunCmd(std::string_view argumentLine, const std::string& input);

// Expects the name in lower case. For a name it does not know it clears `handled`, and Simple goes
// on to look for a program.
Result Builtin(const std::string& name, const cmd::NameAndRest& parts, Exec& ex, bool& handled) {
    handled = true;
    Result r;
    if (name == "echo") {
        std::string rest = parts.rest;
        if (rest.empty()) {
            r.out = std::string("ECHO está activado.") + kCrLf;
            return r;
        }
        // The character right after "echo" separates; everything after it is printed.
        std::string said = rest.substr(1);
        std::string_view t = text::Trim(said);
        // "echo" with blanks alone reports the state, while "echo." falls through to the last
        // branch and prints an empty line.
        if ((rest[0] == ' ' || rest[0] == '\t') && t.empty()) {
            r.out = std::string("ECHO está activado.") + kCrLf;
        } else if ((rest[0] == ' ' || rest[0] == '\t') && (text::IEquals(t, "on") || text::IEquals(t, "off"))) {
            // Changes the echo state only.
        } else {
            // One separator is dropped and the rest kept as written, so "echo  a" prints " a".
            r.out = said + kCrLf;
        }
        return r;
    }
    if (name == "exit") {
        std::vector<std::string> args = SplitArgs(parts.rest);
        std::size_t i = 0;
        if (i < args.size() && text::IEquals(args[i], "/b")) ++i;
        if (i < args.size()) {
            const std::string& a = args[i];
            char* end = nullptr;
            long v = std::strtol(a.c_str(), &end, 10);
            // "exit 5" gives 5 and "exit abc" gives 0. Without an argument the errorlevel stays
            // what it was.
            ex.errorlevel = (end && end != a.c_str()) ? static_cast<int>(v) : 0;
        }
        // Stops the rest of the tree: Execute returns at once while this is set.
        ex.exited = true;
        r.ok = ex.errorlevel == 0;
        return r;
    }
    if (name == "ver") {
        r.out = std::string(kCrLf) + "Microsoft Windows [Versión " + ex.env.version + "]" + kCrLf;
        return r;
    }
    handled = false;
    return r;
}

Result Execute(const cmd::Node* node, Exec& ex, const std::string& input);

// Tries built-ins first, then cmd and powershell, then registered tools; what is left is not
// recognised. Redirections are applied last, on whatever the command printed.
Result Simple(const cmd::Node* node, Exec& ex, const std::string& inputIn) {
    Result r;
    std::string input = InputFrom(node->redirects, inputIn);
    cmd::NameAndRest parts = cmd::SplitName(node->text);
    // A blank command succeeds and keeps the errorlevel. Both parts are tested because a typed ""
    // has an empty name too, but has to be reported as not recognised.
    if (parts.name.empty() && parts.typed.empty()) {
        ApplyRedirects(node->redirects, r);
        return r;
    }
    std::string lowered = text::Lower(parts.name);
    bool handled = false;
    r = Builtin(lowered, parts, ex, handled);
    if (handled) {
        RecordedCommand entry{lowered, std::string(text::Trim(parts.rest)), "", ex.errorlevel};
        // The exit code is already final here, so no RecordEnd follows.
        RecordStart(entry);
        ApplyRedirects(node->redirects, r);
        return r;
    }
    std::string key = ProgramKey(parts.name);
    std::string rest(text::Trim(parts.rest));
    CommandOutput o;
    if (key == "cmd") {
        // RunCmd and PowerShell make their own record entries; adding one here would list the call
        // twice.
        o = RunCmd(rest, input);
    } else if (key == "powershell") {
        o = PowerShell(rest, input, parts.name, false);
    } else if (auto tool = FindTool(key)) {
        std::size_t index = RecordStart(RecordedCommand{key, rest, "", 0});
        ToolContext ctx{parts.name, std::string(text::Trim(node->text)), input};
        o = (*tool)(SplitArgs(rest), ctx);
        RecordEnd(index, o.exitCode);
    } else {
        std::size_t index = RecordStart(RecordedCommand{key, rest, "", 9009});
        o = NotRecognised(parts.typed);
        RecordEnd(index, o.exitCode);
    }
    ex.errorlevel = o.exitCode;
    r.ok = o.exitCode == 0;
    r.out = std::move(o.out);
    r.err = std::move(o.err);
    ApplyRedirects(node->redirects, r);
    return r;
}

void Append(Result& into, Result&& part) {
    into.out += part.out;
    into.err += part.err;
    // The part that ran last decides: "a && b" fails if b fails.
    into.ok = part.ok;
}

Result Execute(const cmd::Node* node, Exec& ex, const std::string& input) {
    Result r;
    if (!node || ex.exited) return r;
    switch (node->kind) {
        case cmd::Node::Kind::Simple:
            return Simple(node, ex, input);
        case cmd::Node::Kind::Group: {
            // The group's redirections cover all its commands at once, on top of those each
            // command applied itself.
            r = Execute(node->body.get(), ex, InputFrom(node->redirects, input));
            ApplyRedirects(node->redirects, r);
            return r;
        }
        case cmd::Node::Kind::Sequence: {
            r = Execute(node->left.get(), ex, input);
            if (!ex.exited && node->right) Append(r, Execute(node->right.get(), ex, input));
            return r;
        }
        case cmd::Node::Kind::And: {
            r = Execute(node->left.get(), ex, input);
            // If the left side fails, r stays failed and the right side is skipped, so in "a && b
            // || c" the failure of a still reaches c.
            if (r.ok && !ex.exited) Append(r, Execute(node->right.get(), ex, input));
            return r;
        }
        case cmd::Node::Kind::Or: {
            r = Execute(node->left.get(), ex, input);
            if (!r.ok && !ex.exited) Append(r, Execute(node->right.get(), ex, input));
            return r;
        }
        case cmd::Node::Kind::Pipe: {
            Result left = Execute(node->left.get(), ex, input);
            if (ex.exited) return left;
            // The left side runs to its end before the right side starts, and its output becomes
            // the input. Its redirections are already applied, so "a 2>&1 | b" feeds errors to b
            // too; otherwise they go past b into the result. The right side alone decides success.
            Result right = Execute(node->right.get(), ex, left.out);
            r.err = left.err + right.err;
            r.out = std::move(right.out);
            r.ok = right.ok;
            return r;
        }
    }
    return r;
}

bool IsProgramPath(std::string_view name) {
    return IsWindowsProgram(name);
}

CommandOutput RunCmd(std::string_view argumentLine, const std::string& input) {
    cmd::Invocation inv = cmd::ParseInvocation(argumentLine, &IsProgramPath);
    Exec ex;
    ex.env = ReadEnv();
    // Recorded before anything runs, so the cmd entry stands ahead of those of its commands. The
    // text is the one before expansion.
    std::size_t index = RecordStart(RecordedCommand{"cmd", inv.run ? inv.text : std::string(argumentLine), "", 0});
    CommandOutput out;
    if (!inv.run) {
        // An interactive interpreter that finds its input empty: banner, prompt, end.
        out.out = "Microsoft Windows [Versión " + ex.env.version + "]\r\n(c) Microsoft Corporation. Todos los " +
                  "derechos reservados.\r\n\r\n" + kWorkingFolder + ">";
        RecordEnd(index, 0);
        return out;
    }
    std::string expanded = cmd::ExpandVariables(inv.text, &LookupVar, &ex.env);
    std::string error;
    std::unique_ptr<cmd::Node> tree = cmd::Parse(expanded, &error);
    // A syntax error anywhere in the line stops all of it: nothing has been run yet.
    if (!tree) {
        out = CommandOutput{255, "", error + kCrLf};
        RecordEnd(index, out.exitCode);
        return out;
    }
    Result r = Execute(tree.get(), ex, input);
    // The errorlevel, not the success of the last command: "nosuch & echo a" ends with 9009, since
    // echo does not reset it.
    out.exitCode = ex.errorlevel;
    out.out = std::move(r.out);
    out.err = std::move(r.err);
    RecordEnd(index, out.exitCode);
    return out;
}

}  // namespace

std::string ErrorRecord(const PowerShellError& e) {
    // A column of 0 would make column - 1 below wrap around to a huge count of blanks.
    const std::size_t column = e.column > 0 ? e.column : 1;
    std::string err = e.name + " : " + e.message + "\r\n";
    err += "En línea: 1 Carácter: " + std::to_string(column) + "\r\n";
    err += "+ " + e.line + "\r\n";
    // Underlines the term below its line: column 3 and "Get-Foo" give two blanks and seven tildes.
    err += "+ " + std::string(column - 1, ' ') + std::string(e.name.size(), '~') + "\r\n";
    if (e.category.empty()) return err;
    err += "    + CategoryInfo          : " + e.category + "\r\n";
    err += "    + FullyQualifiedErrorId : " + e.id + "\r\n \r\n";
    return err;
}

bool IsWindowsProgram(std::string_view program) {
    std::string key = ProgramKey(program);
    if (key.empty()) return false;
    // These two are answered in this layer and need no entry in the tool table.
    if (key == "cmd" || key == "powershell") return true;
    return FindTool(key).has_value();
}

CommandOutput Run(std::string_view program, std::string_view argumentLine, int timeoutSeconds) {
    // Puts the outer call's time-out back on every way out, exceptions included. That matters when
    // a tool's handler calls Run itself: later entries of the outer call must carry the outer
    // value.
    struct Scope {
        int previous = t_timeoutSeconds;
        ~Scope() { t_timeoutSeconds = previous; }
    } scope;
    t_timeoutSeconds = timeoutSeconds;
    std::string key = ProgramKey(program);
    if (key == "cmd") return RunCmd(argumentLine, "");
    // Started directly, PowerShell has its output read by the program, unlike in Simple, where it
    // passes through cmd.
    if (key == "powershell") return PowerShell(argumentLine, "", std::string(program), true);
    std::string line(argumentLine);
    if (auto tool = FindTool(key)) {
        std::size_t index = RecordStart(RecordedCommand{key, line, "", 0});
        ToolContext ctx{std::string(program), std::string(program) + (line.empty() ? "" : " " + line), ""};
        CommandOutput o = (*tool)(SplitArgs(line), ctx);
        RecordEnd(index, o.exitCode);
        return o;
    }
    std::size_t index = RecordStart(RecordedCommand{key, line, "", 9009});
    CommandOutput o = NotRecognised(std::string(text::Trim(program)));
    RecordEnd(index, o.exitCode);
    return o;
}

CommandOutput RunCmdLine(std::string_view commandText) {
    // The /s makes cmd strip exactly the quotes added here, whatever the text holds: `"a b" c` is
    // wrapped, loses the outer pair and arrives unchanged.
    return RunCmd("/d /s /c \"" + std::string(commandText) + "\"", "");
}

void RegisterTool(std::string name, ToolHandler handler) {
    // Normalised as in FindTool's callers, so "SC.EXE" and "sc" are one tool and a second
    // registration replaces the first.
    std::string key = ProgramKey(name);
    auto& t = T();
    std::lock_guard lock(t.mutex);
    t.tools[key] = std::move(handler);
}

void RegisterScript(std::string key, ScriptHandler handler) {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    for (auto& [k, h] : t.scripts) {
        if (k == key) {
            // Replaced in place, which keeps the key's rank when FindScript meets keys of equal
            // length.
            h = std::move(handler);
            return;
        }
    }
    t.scripts.emplace_back(std::move(key), std::move(handler));
}

std::vector<RecordedCommand> CommandRecord() {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    return std::vector<RecordedCommand>(t.record.begin(), t.record.end());
}

void ClearCommandRecord() {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    // Moves the numbering past the cleared entries, so a call still running cannot write its exit
    // code into a newer entry.
    t.dropped += t.record.size();
    t.record.clear();
}

std::vector<std::string> SplitArgs(std::string_view line) {
    // CommandLineToArgvW's rules: blanks separate arguments outside quotes;
    // 2n backslashes before a quote give n backslashes and the quote opens or
    // closes a quoted stretch; 2n+1 give n backslashes and a literal quote;
    // inside a quoted stretch "" gives a literal quote and ends the stretch.
    std::vector<std::string> args;
    std::string cur;
    // Tells an empty argument from none: a typed "" sets it without adding to `cur`, and the empty
    // string is still passed on.
    bool have = false;
    bool quoted = false;
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if ((c == ' ' || c == '\t') && !quoted) {
            if (have) args.push_back(cur);
            cur.clear();
            have = false;
            ++i;
            continue;
        }
        if (c == '\\') {
            std::size_t n = 0;
            while (i < line.size() && line[i] == '\\') {
                ++n;
                ++i;
            }
            have = true;
            if (i < line.size() && line[i] == '"') {
                cur.append(n / 2, '\\');
                // Three backslashes and a quote give one backslash and a literal quote. With two,
                // the quote is left in place and opens or closes a stretch on the next turn.
                if (n % 2 == 1) {
                    cur.push_back('"');
                    ++i;
                }
                // With an even count the quote is handled below.
            } else {
                cur.append(n, '\\');
            }
            continue;
        }
        if (c == '"') {
            have = true;
            ++i;
            if (!quoted) {
                quoted = true;
            } else if (i < line.size() && line[i] == '"') {
                cur.push_back('"');
                ++i;
                // `"a""b c"` therefore splits into `a"b` and `c`: after the doubled quote the
                // blank is outside quotes.
                quoted = false;
            } else {
                quoted = false;
            }
            continue;
        }
        cur.push_back(c);
        have = true;
        ++i;
    }
    // The last argument has no blank after it to push it. An unclosed quote simply runs to the end
    // of the line.
    if (have) args.push_back(cur);
    return args;
}

}  // namespace kz::sim
