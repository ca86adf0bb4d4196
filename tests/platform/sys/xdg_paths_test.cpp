/*
 * Checks xdg_paths, which resolves the data and state directories from XDG_DATA_HOME and
 * XDG_STATE_HOME or falls back to ~/.local/share and ~/.local/state. It also checks env_dir, which
 * accepts a variable only when it holds an absolute path. EnvGuard sets each variable for one
 * scope and restores it afterwards. Cases can then run in a loop without leaking into each other
 * or into other tests.
 */
#include "platform/sys/xdg_paths.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Sets or unsets a variable for the scope and puts the old value back.
class EnvGuard {
public:
    // The old value is copied before setenv or unsetenv run, since either may invalidate the
    // pointer getenv gave.
    EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvGuard() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // The name itself is not copied, so the caller's string must outlive the guard, as the
    // literals used here do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(XdgPaths, DataAndStateDirsFollowTheBaseDirectoryRules) {
    struct Case {
        const char* name;
        std::optional<std::string> xdg;
        std::optional<fs::path> data;
        std::optional<fs::path> state;
    };
    const Case cases[] = {
        {"absolute variable wins", "/x/y", fs::path("/x/y"), fs::path("/x/y")},
        {"unset falls back to home", std::nullopt, fs::path("/home/u/.local/share"), fs::path("/home/u/.local/state")},
        {"empty falls back to home", "", fs::path("/home/u/.local/share"), fs::path("/home/u/.local/state")},
        {"relative is ignored", "rel/dir", fs::path("/home/u/.local/share"), fs::path("/home/u/.local/state")},
    };
    // HOME is fixed so that every fallback case expects the same paths under /home/u.
    EnvGuard home("HOME", "/home/u");
    for (const auto& c : cases) {
        // The guards are declared inside the loop, so each case restores both variables before the
        // next one sets them.
        EnvGuard data("XDG_DATA_HOME", c.xdg);
        EnvGuard state("XDG_STATE_HOME", c.xdg);
        EXPECT_EQ(xdg_paths::data_local_dir(), c.data) << c.name;
        EXPECT_EQ(xdg_paths::state_dir(), c.state) << c.name;
    }
}

TEST(XdgPaths, EnvDirNeedsAnAbsolutePath) {
    EnvGuard unset("REKO_TEST_DIR", std::nullopt);
    EXPECT_EQ(xdg_paths::env_dir("REKO_TEST_DIR"), std::nullopt);
    {
        EnvGuard relative("REKO_TEST_DIR", "relative");
        EXPECT_EQ(xdg_paths::env_dir("REKO_TEST_DIR"), std::nullopt);
    }
    EnvGuard absolute("REKO_TEST_DIR", "/srv/state");
    EXPECT_EQ(xdg_paths::env_dir("REKO_TEST_DIR"), fs::path("/srv/state"));
}

// With HOME and XDG_DATA_HOME both unset, the home directory must come from the password database.
// Only the shape of the result can be checked, since the real home differs per machine.
TEST(XdgPaths, HomeFallsBackToPasswordDatabase) {
    EnvGuard home("HOME", std::nullopt);
    EnvGuard data("XDG_DATA_HOME", std::nullopt);
    auto dir = xdg_paths::data_local_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_TRUE(dir->is_absolute());
    EXPECT_EQ(dir->filename(), "share");
}

}  // namespace
