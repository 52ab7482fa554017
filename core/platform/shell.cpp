/*
 * Prepares command lines, scripts and addresses for the platform backends and converts text
 * between UTF-8 and UTF-16. Run and PowerShell only build arguments and go through Start, which
 * checks them and turns exceptions from the backend into failed results. OpenUrl hands an address
 * to Open only after IsOpenableUrl accepts it. The detail functions choose a system tool's folder
 * and tell how its output is encoded. No state is kept between calls.
 */
#include "core/platform/shell.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <vector>

#include "core/base/ascii.h"
#include "core/base/base64.h"
#include "core/base/powershell_prelude.h"
#include "core/base/utf8.h"
#include "core/platform/shell_detail.h"

namespace kz::Shell {
namespace detail {
namespace {

// The colon counts as a separator too, so a drive-relative "C:sc.exe" also gives "sc.exe".
std::string_view FileName(std::string_view program) {
    size_t cut = program.find_last_of("\\/:");
    return cut == std::string_view::npos ? program : program.substr(cut + 1);
}

}  // namespace

ToolFolder SystemTool(std::string_view program, std::string* fileName) {
    // A program given with a folder or drive is the caller's own choice and is never redirected to
    // a system folder.
    if (program.empty() || program.find_first_of("\\/:") != std::string_view::npos) return ToolFolder::None;
    std::string name = Ascii::Lower(program);
    // "SC" becomes "sc.exe", while "cmd.exe" stays as it is. The length test comes first because
    // size() - 4 would wrap around for shorter names.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".exe") != 0) name += ".exe";
    static constexpr std::array<std::string_view, 11> kSystem = {
        "cmd.exe",    "sc.exe",  "powercfg.exe", "schtasks.exe", "bcdedit.exe", "netsh.exe",
        "fsutil.exe", "reg.exe", "ipconfig.exe", "sfc.exe",      "dism.exe"};
    ToolFolder folder = ToolFolder::None;
    if (std::find(kSystem.begin(), kSystem.end(), name) != kSystem.end())
        folder = ToolFolder::System;
    else if (name == "powershell.exe")
        folder = ToolFolder::PowerShell;
    else if (name == "explorer.exe")
        folder = ToolFolder::Windows;
    // Written only on a match, so the caller's string is untouched when the result is None; a null
    // pointer is allowed.
    if (folder != ToolFolder::None && fileName) *fileName = name;
    return folder;
}

bool PrintsInOemCodePage(std::string_view program) {
    // cmd.exe prints in the console's OEM code page, and so do the console
    // tools the program starts directly (they would print the same bytes
    // through cmd), so their output is decoded alike: bcdedit's "Sí" stays "Sí".
    return SystemTool(FileName(program), nullptr) == ToolFolder::System;
}

bool PrintsUtf16(std::string_view program) {
    // The system file checker writes UTF-16LE even into a pipe.
    return Ascii::Lower(FileName(program)) == "sfc.exe" || Ascii::Lower(FileName(program)) == "sfc";
}

bool LooksLikeUtf16Le(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        return true;
    // Text in a Latin script has a NUL as the high byte of nearly every unit.
    std::size_t odd = 0, even = 0;
    // "Hi" in UTF-16LE is 48 00 69 00: two NULs at odd offsets and none at even ones, so the
    // result is true. Plain single-byte text has no NULs and gives false.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0') ++(i % 2 ? odd : even);
    return odd > 0 && odd > even;
}

std::string FromUtf16Le(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        bytes.remove_prefix(2);
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unit = [&](std::size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t u = unit(i);
        char32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF) {
            // i + 3 is the last byte of the second unit. Testing it first keeps unit() from
            // reading past the end when the text stops after a high surrogate.
            if (i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i
                // then skips the low half, which would otherwise be taken for a lone surrogate.
                cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
                i += 2;
            } else {
                // Only the high half is replaced; the unit after it is read on its own in the next
                // round.
                cp = 0xFFFD;
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            cp = 0xFFFD;
        }
        Utf8::Append(out, cp);
    }
    if (bytes.size() % 2) Utf8::Append(out, 0xFFFD);  // half a unit at the end
    return out;
}

std::string SanitizeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t start = i;
        char32_t cp = 0;
        // The loop relies on Decode moving i forward even when it fails, or a malformed byte would
        // never be passed. Valid sequences are copied byte for byte.
        if (Utf8::Decode(bytes, i, cp))
            out.append(bytes.substr(start, i - start));
        else
            Utf8::Append(out, 0xFFFD);
    }
    return out;
}

std::u16string ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        Utf8::Decode(text, i, cp);  // U+FFFD for a malformed byte
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600: its upper bits 0x3D give D83D and its lower ten bits 0x200
            // give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

}  // namespace detail

CommandResult Start(std::string_view program, std::string_view arguments, int timeoutSeconds) {
    // The system reads a command line up to its first NUL: whatever followed
    // (a switch such as /f, another argument) would silently be lost.
    if (program.find('\0') != std::string_view::npos || arguments.find('\0') != std::string_view::npos)
        return CommandResult::Failed("la línea de órdenes contiene un carácter nulo");
    try {
        return detail::StartProgram(program, arguments, timeoutSeconds);
    } catch (const std::exception& e) {
        return CommandResult::Failed(e.what());
    } catch (...) {
        return CommandResult::Failed("no se pudo iniciar");
    }
}

void Reveal(std::string_view path) {
    try {
        if (!path.empty()) detail::RevealPath(path);
    } catch (...) {
    }
}

void Open(std::string_view target) {
    try {
        if (!target.empty()) detail::OpenTarget(target);
    } catch (...) {
    }
}

CommandResult Run(std::string_view commandLine, int timeoutSeconds) {
    // With /s, cmd.exe removes just the outer pair of quotes added here, so quotes inside the
    // command line survive. /d skips the AutoRun commands set in the registry.
    std::string args = "/d /s /c \"";
    args += commandLine;
    args += "\"";
    return Start("cmd.exe", args, timeoutSeconds);
}

std::string EncodeScript(std::string_view script) {
    std::u16string units = detail::ToUtf16(script);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t u : units) {
        // Low byte first, whatever the byte order of the machine: "A" becomes 41 00 and then
        // "QQA=".
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return Base64::Encode(bytes);
}

CommandResult PowerShell(std::string_view script, int timeoutSeconds) {
    // The prelude must come first so that it is in force before the script prints. Encoding spares
    // the script any quoting but lengthens it: 3000 ASCII characters take 8000 on the command
    // line.
    std::string full(PowerShellPrelude::kUtf8Output);
    full += script;
    return Start("powershell.exe",
                 "-NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand " + EncodeScript(full),
                 timeoutSeconds);
}

bool IsOpenableUrl(std::string_view address) {
    // Nothing that a browser or the shell could read as a second argument
    // or a second command: no blanks, quotes or control characters.
    for (char c : address) {
        // Without the unsigned cast, bytes above 0x7F could be negative and fail the test for
        // control characters, which would refuse non-ASCII addresses.
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '"' || c == '<' || c == '>' || c == '`' || c == '\\') return false;
    }
    std::string lower = Ascii::Lower(address);
    auto startsWith = [&](std::string_view p) { return lower.compare(0, p.size(), p) == 0; };
    if (startsWith("http://") || startsWith("https://")) {
        size_t hostStart = lower.find("//") + 2;
        size_t hostEnd = lower.find_first_of("/?#", hostStart);
        std::string_view host = std::string_view(lower).substr(
            hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
        return !host.empty() && host.front() != '@' && host.front() != ':';
    }
    if (startsWith("ms-settings:")) {
        // 12 is the length of "ms-settings:". An empty page passes, since all_of is true for an
        // empty range.
        std::string_view page = std::string_view(address).substr(12);
        return std::all_of(page.begin(), page.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':' || c == '?' || c == '=' || c == '&';
        });
    }
    return false;
}

bool OpenUrl(std::string_view address) {
    if (!IsOpenableUrl(address)) return false;
    // Open drops its errors, so the true below says only that the address was accepted, not that
    // anything appeared.
    Open(address);
    return true;
}

}  // namespace kz::Shell
