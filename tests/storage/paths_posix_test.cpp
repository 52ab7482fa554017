/*
 * Checks how the user's folders are worked out on a POSIX system from HOME, the XDG variables and
 * the user-dirs.dirs file. Tests set the environment through ScopedEnv, then call SystemFolders,
 * which must see the values of that moment; DocumentsFrom gets the same inputs as arguments, so
 * its many cases need neither variables nor files. The environment belongs to the whole process,
 * so each change must be undone when its scope ends, and nested guards must unwind in reverse
 * order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/storage/paths_detail.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {
namespace fs = std::filesystem;

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before the change, since setenv and unsetenv may invalidate the
        // pointer getenv gave.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* name_;
    // Holds nothing when the variable was unset before, so the destructor unsets it again instead
    // of leaving it as an empty text.
    std::optional<std::string> old_;
};

TEST(PathsPosixTest, UserFoldersComeFromHomeAndTheXdgVariables) {
    struct Case {
        const char* config;
        const char* data;
        fs::path roaming;
        fs::path local;
    } cases[] = {
        {"/x/conf", "/y/data", "/x/conf", "/y/data"},
        {nullptr, nullptr, "/h/.config", "/h/.local/share"},
        {"", "", "/h/.config", "/h/.local/share"},
        {"relative/conf", "rel", "/h/.config", "/h/.local/share"},  // XDG values must be absolute
    };
    ScopedEnv home("HOME", "/h");
    for (const auto& c : cases) {
        // Made anew in each round, so one case's values are gone before the next sets its own,
        // while HOME stays for the whole loop.
        ScopedEnv config("XDG_CONFIG_HOME", c.config);
        ScopedEnv data("XDG_DATA_HOME", c.data);
        const auto folders = Paths::detail::SystemFolders();
        EXPECT_EQ(folders.home, fs::path("/h"));
        EXPECT_EQ(folders.roaming, c.roaming) << (c.config ? c.config : "(unset)");
        EXPECT_EQ(folders.local, c.local) << (c.data ? c.data : "(unset)");
    }
}

TEST(PathsPosixTest, DocumentsComeFromTheVariableThenUserDirsThenHome) {
    const fs::path home = "/h";
    const std::string_view userDirs =
        "# Written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n";
    struct Case {
        const char* variable;
        std::string_view file;
        fs::path expected;
    } cases[] = {
        {"/datos/Docs", userDirs, "/datos/Docs"},      // the variable first
        {"relativo/Docs", userDirs, "/h/Documentos"},  // a relative value does not count
        {"", userDirs, "/h/Documentos"},               // the file's line, $HOME expanded
        {nullptr, userDirs, "/h/Documentos"},
        {nullptr, "XDG_DOCUMENTS_DIR=\"/srv/Mis \\\"docs\\\"\"\r\n", "/srv/Mis \"docs\""},  // CR LF, escapes
        {nullptr, "  XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/h"},                                 // disabled: the home itself
        {nullptr, "#XDG_DOCUMENTS_DIR=\"$HOME/Comentado\"\n", "/h/Documents"},              // a comment
        {nullptr, "XDG_DOCUMENTS_DIR=\"Relativo\"\n", "/h/Documents"},
        {nullptr, "XDG_DOCUMENTS_DIR=\"$HOME/Sin cierre\n", "/h/Documents"},
        {nullptr, "XDG_DOCUMENTS_DIR_OLD=\"/x\"\n", "/h/Documents"},
        {nullptr, "", "/h/Documents"},  // neither
    };
    for (const auto& c : cases)
        EXPECT_EQ(Paths::detail::DocumentsFrom(c.variable, c.file, home), c.expected)
            << (c.variable ? c.variable : "(unset)") << " | " << c.file;
}

TEST(PathsPosixTest, TheSystemDocumentsFolderReadsUserDirsUnderTheConfigFolder) {
    test::TempDir dir;
    ScopedEnv home("HOME", dir.path().c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "conf").c_str());
    ScopedEnv documents("XDG_DOCUMENTS_DIR", nullptr);
    // conf does not exist yet, so with no variable and no file the answer is the folder below
    // HOME.
    EXPECT_EQ(Paths::detail::SystemFolders().documents, dir.path() / "Documents");
    fs::create_directories(dir.path() / "conf");
    test::WriteBytes(dir.path() / "conf" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n");
    EXPECT_EQ(Paths::detail::SystemFolders().documents, dir.path() / "Documentos");
    // A second guard on the same variable: it is destroyed first and unsets it, then the outer one
    // puts back what was there before the test.
    ScopedEnv variable("XDG_DOCUMENTS_DIR", "/otra/parte");
    EXPECT_EQ(Paths::detail::SystemFolders().documents, fs::path("/otra/parte"));
}

TEST(PathsPosixTest, WithoutHomeTheAccountsFolderIsUsed) {
    ScopedEnv home("HOME", nullptr);
    const auto folders = Paths::detail::SystemFolders();
    EXPECT_TRUE(folders.home.is_absolute()) << folders.home;
}

}  // namespace
}  // namespace kz
