#include "core/platform/services.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/base/ascii.h"
#include "core/base/quoting.h"
#include "core/platform/shell.h"

namespace kz::Services {
namespace {

constexpr int kTimeoutSeconds = 180;

}  // namespace

bool IsStartMode(std::string_view startMode) {
    static constexpr std::array<std::string_view, 6> kModes = {"boot",   "system",   "auto",
                                                               "demand", "disabled", "delayed-auto"};
    std::string mode = Ascii::Lower(startMode);
    return std::find(kModes.begin(), kModes.end(), mode) != kModes.end();
}

bool IsPlainServiceName(std::string_view serviceName) {
    // The service control manager allows at most 256 characters and never a
    // slash or backslash; quotes and control characters have no place in a
    // name either.
    if (serviceName.empty() || serviceName.size() > 256) return false;
    return std::none_of(serviceName.begin(), serviceName.end(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || c == '"' || c == '\'' || c == '/' || c == '\\';
    });
}

bool SetStart(std::string_view serviceName, std::string_view startMode) {
    if (!IsPlainServiceName(serviceName) || !IsStartMode(startMode)) return false;
    // sc.exe itself, with separate arguments: no cmd.exe in between that
    // could read anything in the name as a second command.
    const std::string name = Quoting::WinArg(serviceName);
    const std::string mode = Ascii::Lower(startMode);
    CommandResult config = Shell::Start("sc.exe", "config " + name + " start= " + mode, kTimeoutSeconds);
    if (mode == "disabled") Shell::Start("sc.exe", "stop " + name, kTimeoutSeconds);
    return config.Ok();
}

}  // namespace kz::Services
