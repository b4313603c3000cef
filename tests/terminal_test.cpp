// The tool in a pseudo-terminal, as a person at a terminal uses it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "tool.hpp"

namespace {

const auto wait = std::chrono::seconds(10);
using tool::prompt;

// A terminal shows each line end as a carriage return and a line feed.
std::string onscreen(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return shown;
}

const std::string report6_1 =
    "6/1 is the original date\n"
    "6 is the month 1 is the day  is the year\n"
    "1-6- is the European way of printing\n"
    "June 1, 20 is the American way of printing\n"
    "01-06-20 is the full way of printing\n";

tool::Streams terminal(bool outputonterminal) {
    tool::Streams streams;
    streams.input = tool::Terminal{};
    if (outputonterminal) {
        streams.output = tool::Terminal{};
    }
    return streams;
}

// Types `keys` once the screen shows `before`, and checks that it then shows
// `after`. Call it in ASSERT_NO_FATAL_FAILURE, so that a test stops at the
// step that failed.
void typeandsee(tool::Process& dateforms, const std::string& before, std::string_view keys,
                const std::string& after) {
    ASSERT_TRUE(dateforms.waitforscreen(before.size(), wait)) << dateforms.screen();
    ASSERT_EQ(dateforms.screen(), before);
    dateforms.send(keys);
    ASSERT_TRUE(dateforms.waitforscreen(after.size(), wait)) << dateforms.screen();
    ASSERT_EQ(dateforms.screen(), after);
}

// The prompt is there before anything is typed, and each date is answered as
// soon as its line is typed, below the terminal's echo of that line.
TEST(Terminal, AnswersEachTypedLineBelowItsEcho) {
    tool::Process dateforms(terminal(true));
    const std::string first = prompt + "6/11/08\r\n" + onscreen(tool::report6_11_08) + prompt;
    ASSERT_NO_FATAL_FAILURE(typeandsee(dateforms, prompt, "6/11/08\r", first));

    // Two dates on one line: both are answered, each after a prompt of its own.
    const std::string second = first + "1/2/03 6/11/08\r\n" +
                               onscreen(
                                   "1/2/03 is the original date\n"
                                   "1 is the month 2 is the day 03 is the year\n"
                                   "2-1-03 is the European way of printing\n"
                                   "January 2, 2003 is the American way of printing\n"
                                   "02-01-2003 is the full way of printing\n") +
                               prompt + onscreen(tool::report6_11_08) + prompt;
    ASSERT_NO_FATAL_FAILURE(typeandsee(dateforms, first, "1/2/03 6/11/08\r", second));

    // quit writes nothing more: the screen ends with the echo of the typed line.
    dateforms.send("quit\r");
    const auto outcome = dateforms.finish(wait);
    tool::expectclean(outcome);
    EXPECT_EQ(outcome.screen, second + "quit\r\n");
}

// Ctrl-D ends the input: at the prompt, or after a word typed without a line
// end (the first Ctrl-D sends the word, the second ends the input). When the
// output is the terminal, and only then, the line that the typed text stands
// on is ended: after the last prompt, and before the report of a word that
// was cut short, so that each starts on a line of its own. A pipe gets the
// same bytes either way.
TEST(Terminal, EndOfInputEndsTheTypedLineOnlyOnTheTerminal) {
    struct Case {
        const char* name;
        std::string keys;    // typed before the last Ctrl-D
        std::string echo;    // what the terminal shows of them
        std::string report;  // the tool's answer
        bool cutshort;       // the word has no line end on the screen
    };
    const std::vector<Case> cases = {
        {"a line", "6/11/08\r", "6/11/08\r\n", std::string(tool::report6_11_08), false},
        {"a word without a line end", "6/1\x04", "6/1", report6_1, true},
    };
    for (const auto& [name, keys, echo, report, cutshort] : cases) {
        for (const bool outputonterminal : {true, false}) {
            SCOPED_TRACE(std::string(name) +
                         (outputonterminal ? ", output on the terminal" : ", output to a pipe"));
            tool::Process dateforms(terminal(outputonterminal));
            if (outputonterminal) {
                // A word is answered once it is known to be over.
                const std::string typed =
                    prompt + echo + (cutshort ? "" : onscreen(report) + prompt);
                ASSERT_NO_FATAL_FAILURE(typeandsee(dateforms, prompt, keys, typed));
            } else {
                ASSERT_TRUE(dateforms.waitforoutput(prompt.size(), wait));
                dateforms.send(keys);
                ASSERT_TRUE(dateforms.waitforscreen(echo.size(), wait));
            }
            dateforms.send("\x04");
            const auto outcome = dateforms.finish(wait);
            tool::expectclean(outcome);
            if (outputonterminal) {
                std::string screen = prompt + echo;
                screen += cutshort ? "\r\n" : "";
                screen += onscreen(report);
                screen += prompt;
                EXPECT_EQ(outcome.screen, screen + "\r\n");
            } else {
                const std::string out = prompt + report;
                EXPECT_EQ(outcome.screen, echo);
                EXPECT_EQ(outcome.out, out + prompt);
            }
        }
    }
}

// Input from a file is not echoed, so the report of a last word without a
// line end follows the prompt directly, as it does in a pipe.
TEST(Terminal, AWordFromAFileIsAnsweredRightAfterThePrompt) {
    const tool::TempFile file("input");
    file.write("6/1");
    tool::Streams streams = terminal(true);
    streams.input = tool::File{file.path()};
    tool::Process dateforms(streams);
    const auto outcome = dateforms.finish(wait);
    tool::expectclean(outcome);
    EXPECT_EQ(outcome.screen, prompt + onscreen(report6_1) + prompt + "\r\n");
}

}  // namespace
