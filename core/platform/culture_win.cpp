// The user's culture on Windows: the locale chosen in the regional settings,
// with the separators the user may have customised there.
#include <windows.h>

#include "core/platform/culture.h"
#include "core/platform/win/native.h"

namespace kz::detail {
namespace {

std::wstring LocaleText(const wchar_t* locale, LCTYPE type) {
    wchar_t buffer[LOCALE_NAME_MAX_LENGTH] = {};
    const int n = GetLocaleInfoEx(locale, type, buffer, LOCALE_NAME_MAX_LENGTH);
    return n > 1 ? std::wstring(buffer, static_cast<std::size_t>(n - 1)) : std::wstring();
}

}  // namespace

Culture SystemCulture() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) <= 1) return Culture::Invariant();
    const Culture known = Culture::FromName(win::Narrow(name));
    std::string decimal = win::Narrow(LocaleText(name, LOCALE_SDECIMAL));
    std::string group = win::Narrow(LocaleText(name, LOCALE_STHOUSAND));
    if (decimal.empty()) decimal = known.DecimalSeparator();
    if (group.empty()) group = known.GroupSeparator();
    return Culture(known.Name(), decimal, group);
}

}  // namespace kz::detail
