// Standard input and output as pipes and files: every byte of the input
// reaches the word rules, every line end is one LF, and a reader that stops
// ends the tool. The same bytes on every system.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "build.hpp"
#include "tool.hpp"

namespace {

using namespace std::string_literals;

using tool::prompt;

// A CR is white space, and a Ctrl-Z (byte 26) is a character like any other,
// from a file just as from a pipe.
TEST(Streams, InputFromAPipeOrAFileIsReadByteForByte) {
    const std::string ctrlz = "\x1a";
    const std::string input = "1/2/" + ctrlz + "3 7/4/10\r\nquit\r\n";
    const std::string expected = prompt + "1/2/" + ctrlz + "3 is the original date\n" +
                                 "1 is the month 2 is the day " + ctrlz + "3 is the year\n" +
                                 "2-1-" + ctrlz + "3 is the European way of printing\n" +
                                 "January 2, 20" + ctrlz + "3 is the American way of printing\n" +
                                 "02-01-20" + ctrlz + "3 is the full way of printing\n" + prompt +
                                 "7/4/10 is the original date\n"
                                 "7 is the month 4 is the day 10 is the year\n"
                                 "4-7-10 is the European way of printing\n"
                                 "July 4, 2010 is the American way of printing\n"
                                 "04-07-2010 is the full way of printing\n" +
                                 prompt;
    const tool::TempFile file("input");
    file.write(input);
    for (const bool fromfile : {false, true}) {
        SCOPED_TRACE(fromfile ? "from a file" : "from a pipe");
        const auto outcome =
            fromfile ? tool::run("", tool::inputfrom(file.path())) : tool::run(input);
        tool::expectclean(outcome);
        EXPECT_EQ(outcome.out, expected);
    }
}

// A word of 1 MiB made of every byte that is neither white space nor a
// slash, over and over, comes back byte for byte.
TEST(Streams, WordOf1MiBOfEveryOtherByteComesBackUnchanged) {
    std::string word;
    for (int byte = 0; word.size() < std::size_t{1} << 20; byte = (byte + 1) % 256) {
        const char c = static_cast<char>(byte);
        if (" \t\n\v\f\r/"s.find(c) == std::string::npos) {
            word += c;
        }
    }
    const auto outcome = tool::run(word + "\n");
    tool::expectclean(outcome);
    EXPECT_TRUE(outcome.out == prompt + tool::slashlessreport(word) + prompt)
        << "the output differs from the expected bytes";
}

// As part of a pipeline whose reader has gone, the tool stops at once. Where
// there is SIGPIPE, that ends it quietly; Windows has none, and node, which
// runs a WASI program, ignores it: there the failed write ends the tool with
// status 1 and its one line.
TEST(Streams, AReaderThatStopsEndsTheTool) {
    tool::Process dateforms;
    ASSERT_TRUE(dateforms.waitforoutput(prompt.size(), std::chrono::seconds(10)));
    dateforms.stopreading();
    dateforms.send("6/11/08\n6/11/08\n");
    const auto outcome = dateforms.finish(std::chrono::seconds(10));
    EXPECT_FALSE(outcome.timedout);
#ifndef _WIN32
    if (!build::wasi) {
        EXPECT_EQ(outcome.signal, SIGPIPE);
        EXPECT_EQ(outcome.err, "");
        return;
    }
#endif
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "dateforms: write error: Broken pipe\n");
}

}  // namespace
