/*
 * Resolves the libcurl functions at run time, so the program starts even where the library is
 * absent. The first Get call runs Load, which opens the library and fills one table of function
 * pointers through Find. The table is handed out only if every lookup succeeded, so callers need
 * not test single pointers. The outcome, good or bad, stays in one static for the life of the
 * process.
 */
#include "core/platform/curl_library_posix.h"

#include <dlfcn.h>

namespace kz::detail {
namespace {

struct Loaded {
    CurlLibrary library;
    bool ok = false;
    std::string why;
};

// Keeps only the first missing name in `why`, since later failures find it already filled. F comes
// from the slot, so the address takes the type declared in the curl header.
template <class F>
bool Find(void* handle, const char* name, F& slot, std::string& why) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
    if (!slot && why.empty()) why = std::string("falta la función ") + name;
    return slot != nullptr;
}

Loaded Load() {
    Loaded out;
    // Kept open for the whole process: transfers may run until exit.
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        out.why = std::string("no se pudo cargar libcurl: ") + (error ? error : "motivo desconocido");
        return out;
    }
    CurlLibrary& c = out.library;
    bool ok = true;
    // &= does not short-circuit: the remaining lookups still run after a failure.
    ok &= Find(handle, "curl_global_init", c.global_init, out.why);
    ok &= Find(handle, "curl_share_init", c.share_init, out.why);
    ok &= Find(handle, "curl_share_setopt", c.share_setopt, out.why);
    ok &= Find(handle, "curl_easy_init", c.easy_init, out.why);
    ok &= Find(handle, "curl_easy_setopt", c.easy_setopt, out.why);
    ok &= Find(handle, "curl_easy_getinfo", c.easy_getinfo, out.why);
    ok &= Find(handle, "curl_easy_pause", c.easy_pause, out.why);
    ok &= Find(handle, "curl_easy_strerror", c.easy_strerror, out.why);
    ok &= Find(handle, "curl_easy_cleanup", c.easy_cleanup, out.why);
    ok &= Find(handle, "curl_multi_init", c.multi_init, out.why);
    ok &= Find(handle, "curl_multi_add_handle", c.multi_add_handle, out.why);
    ok &= Find(handle, "curl_multi_remove_handle", c.multi_remove_handle, out.why);
    ok &= Find(handle, "curl_multi_perform", c.multi_perform, out.why);
    ok &= Find(handle, "curl_multi_info_read", c.multi_info_read, out.why);
    ok &= Find(handle, "curl_multi_poll", c.multi_poll, out.why);
    ok &= Find(handle, "curl_multi_wakeup", c.multi_wakeup, out.why);
    ok &= Find(handle, "curl_multi_cleanup", c.multi_cleanup, out.why);
    ok &= Find(handle, "curl_slist_append", c.slist_append, out.why);
    ok &= Find(handle, "curl_slist_free_all", c.slist_free_all, out.why);
    if (!ok) out.why = "libcurl incompleta: " + out.why;
    out.ok = ok;
    return out;
}

}  // namespace

const CurlLibrary* CurlLibrary::Get(std::string& why) {
    // Initialised once even when threads race here. A failed load is remembered too, so later
    // calls return the same reason without trying again.
    static const Loaded loaded = Load();
    if (!loaded.ok) {
        why = loaded.why;
        return nullptr;
    }
    return &loaded.library;
}

}  // namespace kz::detail
