/*
 * Checks LaunchArgs::parse, which reads the declared flags and valued switches plus --size from an
 * argument list whose first entry is the program path. It also checks process_arguments, which
 * must match gtest's copy of argv, including in a forked child whose arguments are long. The table
 * tests cover every accepted spelling, every input that must be ignored, and a mix of bad and good
 * --size values.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/ui/launch/launch.h"
#include "platform/ui/launch/launch_args.h"

namespace {

using mavo_ui::launch::LaunchArgs;
using mavo_ui::launch::WindowSize;

// Switches declared as bare flags; --palette and the others are checked as absent in every case
// that does not list them.
const std::vector<std::string> k_flags = {"--narrow", "--palette", "--empty"};
// Switches that take a value, either as the next argument or after "=".
const std::vector<std::string> k_valued = {"--route", "--palette-query"};

// The program path goes in front, because parse treats the first entry as the program and never as
// a switch; even with no other arguments the result is empty.
LaunchArgs parse(std::vector<std::string> rest) {
    rest.insert(rest.begin(), "/usr/bin/app");
    return LaunchArgs::parse(rest, k_flags, k_valued);
}

TEST(LaunchArgs, ReadsDeclaredSwitchesInEachForm) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> present;
        std::optional<std::string> route;
        std::optional<WindowSize> size;
    };
    // --size is read although it is in neither list; its value must be two positive decimal
    // numbers joined by "x".
    const Case cases[] = {
        {"nothing", {}, {}, std::nullopt, std::nullopt},
        {"flag", {"--narrow"}, {"--narrow"}, std::nullopt, std::nullopt},
        {"value after a space", {"--route", "settings"}, {}, "settings", std::nullopt},
        {"value after =", {"--route=watch:abc"}, {}, "watch:abc", std::nullopt},
        {"value keeps its own =", {"--route=search:a=b"}, {}, "search:a=b", std::nullopt},
        {"empty value", {"--route="}, {}, "", std::nullopt},
        {"value that looks like a switch", {"--route", "--narrow"}, {}, "--narrow", std::nullopt},
        {"last value wins", {"--route", "a", "--route", "b"}, {}, "b", std::nullopt},
        {"size", {"--size", "800x600"}, {}, std::nullopt, WindowSize{800, 600}},
        {"size after =", {"--size=1x2"}, {}, std::nullopt, WindowSize{1, 2}},
        {"mixed",
         {"--empty", "--route", "queue", "--narrow", "--size", "560x800"},
         {"--empty", "--narrow"},
         "queue",
         WindowSize{560, 800}},
        {"program path is not a switch", {}, {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchArgs args = parse(c.args);
        // Each declared flag is checked, so a flag read by mistake fails just as a missing one
        // does.
        for (const auto& flag : k_flags) {
            const bool expected = std::find(c.present.begin(), c.present.end(), flag) != c.present.end();
            EXPECT_EQ(args.has(flag), expected) << flag;
        }
        EXPECT_EQ(args.value("--route"), c.route);
        // No case passes --palette-query, so a value there would mean one was made up or taken
        // from another switch.
        EXPECT_FALSE(args.value("--palette-query"));
        EXPECT_EQ(args.explicit_size(), c.size);
        // empty() is true only when no flag, route or size was found.
        EXPECT_EQ(args.empty(), c.present.empty() && !c.route && !c.size);
    }
}

// Every input here must leave the result wholly empty: unknown or wrongly cased names, a flag
// given a value, a valued switch with nothing after it, and --size values that are zero, 16385 or
// more, signed, padded or too big for 32 bits.
TEST(LaunchArgs, IgnoresWhatWasNotDeclaredOrIsMalformed) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"unknown switch", {"--loud"}},
        {"valued switch as a flag", {"--route"}},
        {"flag given a value", {"--narrow=yes"}},
        {"positional text", {"settings"}},
        {"single dash", {"-narrow"}},
        {"flag names compare exactly", {"--Narrow", "--narrow2"}},
        {"size without x", {"--size", "800"}},
        {"size with a zero side", {"--size", "0x600"}},
        {"size too large", {"--size", "16385x100"}},
        {"size beyond 32 bits", {"--size", "4294967296x1"}},
        {"size with a sign", {"--size", "-1x5"}},
        {"size with spaces", {"--size", " 800x600"}},
        {"size without a value", {"--size"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchArgs args = parse(c.args);
        EXPECT_TRUE(args.empty());
        EXPECT_FALSE(args.has("--narrow"));
        EXPECT_FALSE(args.value("--route"));
        EXPECT_FALSE(args.explicit_size());
    }
}

// A rejected --size neither stops parsing nor clears an earlier good size: "big" is dropped,
// --narrow is still read, and "nope" after 300x200 leaves 300x200 in place.
TEST(LaunchArgs, ABadSizeLeavesTheOtherSwitchesStanding) {
    const LaunchArgs args = parse({"--size", "big", "--narrow", "--size", "300x200", "--size", "nope"});
    EXPECT_TRUE(args.has("--narrow"));
    EXPECT_EQ(args.explicit_size(), (WindowSize{300, 200}));
}

}  // namespace

namespace {

TEST(LaunchArgs, TheProcessArgumentsAreTheOnesThisProgramWasGiven) {
    // gtest keeps its own copy of main's argv, switches (ctest's --gtest_filter) included.
    EXPECT_EQ(mavo_ui::launch::process_arguments(), ::testing::internal::GetArgvs());
}

// Run by the test below in a process of its own, with arguments longer than one read of them.
TEST(LaunchArgsChild, DISABLED_SeesItsArguments) {
    // Has no effect in a normal run; gtest runs it only when the child below passes
    // --gtest_also_run_disabled_tests.
    EXPECT_EQ(mavo_ui::launch::process_arguments(), ::testing::internal::GetArgvs());
}

// The child re-executes this test binary with its filter set to the disabled test. It also passes
// a 4090-byte argument, an empty one, a 10000-byte one and "x", so that empty entries and long
// ones must both come back intact and in order.
TEST(LaunchArgs, ArgumentsLongerThanOneReadComeWhole) {
    const std::string long_one(10'000, 'a');
    const std::string across(4090, 'b');
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl("/proc/self/exe", "launch_args", "--gtest_filter=LaunchArgsChild.DISABLED_SeesItsArguments",
              "--gtest_also_run_disabled_tests", across.c_str(), "", long_one.c_str(), "x",
              static_cast<char*>(nullptr));
        // Reached only if execl fails; exit code 127 makes the parent's check fail instead of
        // letting the child carry on running the parent's tests.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child's gtest exits with 0 only if its test passed, so a mismatch inside the child fails
    // here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
