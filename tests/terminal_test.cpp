// The tool in a pseudo-terminal, as a person at a terminal uses it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "tool.hpp"

namespace {

const auto wait = std::chrono::seconds(10);
const std::string prompt(tool::prompt);

// A terminal shows each line end as a carriage return and a line feed.
std::string onscreen(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return shown;
}

tool::Streams terminal(bool outputonterminal) {
    tool::Streams streams;
    streams.terminal = true;
    streams.outputonterminal = outputonterminal;
    return streams;
}

// Types `keys` once the screen shows `before`, and checks that it then shows `after`.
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
    typeandsee(dateforms, prompt, "6/11/08\r", first);

    // Two dates on one line: both are answered, each after a prompt of its own.
    const std::string second = first + "1/2/03 6/11/08\r\n" +
                               onscreen(
                                   "1/2/03 is the original date\n"
                                   "1 is the month 2 is the day 03 is the year\n"
                                   "2-1-03 is the European way of printing\n"
                                   "January 2, 2003 is the American way of printing\n"
                                   "02-01-2003 is the full way of printing\n") +
                               prompt + onscreen(tool::report6_11_08) + prompt;
    typeandsee(dateforms, first, "1/2/03 6/11/08\r", second);

    // quit writes nothing more: the screen ends with the echo of the typed line.
    dateforms.send("quit\r");
    const auto outcome = dateforms.finish(wait);
    EXPECT_FALSE(outcome.timedout);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.screen, second + "quit\r\n");
}

// Ctrl-D at the prompt ends the input. The prompt's line is ended when the
// output is the terminal, and only then: a pipe gets not one byte more.
TEST(Terminal, EndOfInputEndsThePromptLineOnlyOnTheTerminal) {
    const std::string typed = "6/11/08\r\n";
    const std::string answered = prompt + typed + onscreen(tool::report6_11_08) + prompt;
    const std::string output = prompt + std::string(tool::report6_11_08) + prompt;
    for (const bool outputonterminal : {true, false}) {
        SCOPED_TRACE(outputonterminal ? "output on the terminal" : "output to a pipe");
        tool::Process dateforms(terminal(outputonterminal));
        if (outputonterminal) {
            typeandsee(dateforms, prompt, "6/11/08\r", answered);
        } else {
            ASSERT_TRUE(dateforms.waitforoutput(prompt.size(), wait));
            dateforms.send("6/11/08\r");
            ASSERT_TRUE(dateforms.waitforscreen(typed.size(), wait));
        }
        dateforms.send("\x04");
        const auto outcome = dateforms.finish(wait);
        EXPECT_FALSE(outcome.timedout);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        if (outputonterminal) {
            EXPECT_EQ(outcome.screen, answered + "\r\n");
        } else {
            EXPECT_EQ(outcome.screen, typed);
            EXPECT_EQ(outcome.out, output);
        }
    }
}

}  // namespace
