#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/storage/paths_detail.h"

namespace kz {
namespace {
namespace fs = std::filesystem;

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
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
    const char* name_;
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
        ScopedEnv config("XDG_CONFIG_HOME", c.config);
        ScopedEnv data("XDG_DATA_HOME", c.data);
        const auto folders = Paths::detail::SystemFolders();
        EXPECT_EQ(folders.home, fs::path("/h"));
        EXPECT_EQ(folders.roaming, c.roaming) << (c.config ? c.config : "(unset)");
        EXPECT_EQ(folders.local, c.local) << (c.data ? c.data : "(unset)");
    }
}

TEST(PathsPosixTest, WithoutHomeTheAccountsFolderIsUsed) {
    ScopedEnv home("HOME", nullptr);
    const auto folders = Paths::detail::SystemFolders();
    EXPECT_TRUE(folders.home.is_absolute()) << folders.home;
}

}  // namespace
}  // namespace kz
