/*
 * Tests the log module: Capture collects the events emitted while it lives, with level, target and
 * fields intact, and format_console renders one event as a single line.
 */
#include <gtest/gtest.h>

#include "platform/base/log.h"

namespace {

TEST(Log, CaptureSeesLevelTargetAndFields) {
    mavo::log::Capture capture;
    mavo::log::warn("reko::history_store", "could not persist owner-local Reko history",
                    {mavo::log::field("error", "disk full")});
    auto events = capture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, mavo::log::Level::Warn);
    EXPECT_EQ(events[0].target, "reko::history_store");
    ASSERT_EQ(events[0].fields.size(), 1u);
    EXPECT_EQ(events[0].fields[0].value, "disk full");
}

TEST(Log, ConsoleFormatQuotesFieldsAndStripsControlCharacters) {
    mavo::log::Event e{mavo::log::Level::Debug, "reko::app", "line\none", {mavo::log::field("note", "a \"b\"\n")}};
    std::string line = mavo::log::format_console(e);
    // The newline in the message becomes a space, while the one in the field is escaped as \n
    // inside the quoted value, so no raw newline is left.
    EXPECT_NE(line.find("DEBUG reko::app: line one note=\"a \\\"b\\\"\\n\""), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

}  // namespace
