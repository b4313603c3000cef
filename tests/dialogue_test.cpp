// The dialogue: prompts, words, quit and the end of input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool.hpp"

namespace {

using namespace std::string_literals;

// The output for one word, 6/11/08, followed by quit or the end of input: a prompt, the report,
// and the prompt at which the tool stops. Cases that differ just in spacing, line ends or the way
// they finish share it as their expected output.
const std::string transcript = tool::prompt + std::string(tool::report6_11_08) + tool::prompt;

// The first line of every report in the output, in order: the words the tool saw.
std::vector<std::string> wordsseen(const std::string& out) {
    std::vector<std::string> words;
    // The marker starts with a space and a word holds no space, so its first occurrence after a
    // prompt is where that word ends.
    const std::string marker = " is the original date\n";
    // The step past the prompt moves the search on even when a word is empty. For the transcript
    // above, the first round stores 6/11/08, and the second finds the closing prompt.
    for (std::size_t at = out.find(tool::prompt); at != std::string::npos;
         at = out.find(tool::prompt, at)) {
        at += tool::prompt.size();
        const std::size_t end = out.find(marker, at);
        // A prompt answered by quit or by the end of input has no report after it, so the search
        // ends here.
        if (end == std::string::npos) {
            break;
        }
        words.push_back(out.substr(at, end - at));
    }
    return words;
}

// GoogleTest uses the name as the end of the test's name, so it must be unique and made of
// letters, digits and underscores. The expected text is the whole of standard output, prompts
// included.
struct Dialogue {
    const char* name;
    std::string input;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Dialogue. Without it, a failure would show the parameter as raw bytes.
void PrintTo(const Dialogue& dialogue, std::ostream* out) {
    *out << dialogue.name;
}

class Dialogues : public testing::TestWithParam<Dialogue> {};

TEST_P(Dialogues, WriteExactlyTheExpectedOutput) {
    const auto outcome = tool::run(GetParam().input);
    tool::expectclean(outcome);
    EXPECT_EQ(outcome.out, GetParam().expected);
}

using tool::prompt;

// In TwoDates, the word 6 has no slash, so day and year are empty: the month still becomes June
// and 06, while the empty day gets no zero, which gives "June , 20" and "-06-20". The transcript
// added at the end brings the prompt for the second word.
INSTANTIATE_TEST_SUITE_P(
    , Dialogues,
    testing::Values(Dialogue{"OneDateThenQuit", "6/11/08\nquit\n", transcript},
                    Dialogue{"QuitFirst", "quit\n6/11/08\n", prompt},
                    Dialogue{"WordsSharingALine", "6/11/08 quit\n", transcript},
                    Dialogue{"BlankLinesAndSpaces", "\n\n   6/11/08   quit\n", transcript},
                    Dialogue{"CrLfLineEnds", "6/11/08\r\nquit\r\n", transcript},
                    Dialogue{"NothingReadAfterQuit", "6/11/08\nquit\n6/11/08\n", transcript},
                    // The input may end before quit: that ends the dialogue just as quit does.
                    Dialogue{"EndOfInputWithoutQuit", "6/11/08\n", transcript},
                    Dialogue{"LastWordWithoutLineEnd", "6/11/08", transcript},
                    Dialogue{"EmptyInput", "", prompt},
                    Dialogue{"OnlyWhiteSpace", " \t\n\v\f\r\n", prompt},
                    Dialogue{"QuitWithoutLineEnd", "6/11/08\nquit", transcript},
                    Dialogue{"TwoDates", "6\n6/11/08\nquit\n",
                             prompt +
                                 "6 is the original date\n"
                                 "6 is the month  is the day  is the year\n"
                                 "-6- is the European way of printing\n"
                                 "June , 20 is the American way of printing\n"
                                 "-06-20 is the full way of printing\n" +
                                 transcript}),
    [](const testing::TestParamInfo<Dialogue>& entry) { return std::string(entry.param.name); });

TEST(Dialogue, EveryWordIsAnEntryUntilExactlyQuit) {
    struct Case {
        std::string input;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases = {
        {"Quit QUIT quit. quit", {"Quit", "QUIT", "quit."}},
        {"6 / 11 / 08\nquit\n", {"6", "/", "11", "/", "08"}},
        {"1/1/01\n2/2/02\n3/3/03\nquit\n", {"1/1/01", "2/2/02", "3/3/03"}},
        {"xquit quitx squit\n", {"xquit", "quitx", "squit"}},
    };
    for (const auto& [input, words] : cases) {
        SCOPED_TRACE(input);
        const auto outcome = tool::run(input);
        tool::expectclean(outcome);
        EXPECT_EQ(wordsseen(outcome.out), words);
        // One prompt for every word and one for the quit.
        std::size_t prompts = 0;
        // The count is taken apart from wordsseen, which stops at a prompt without a report and so
        // would not notice surplus prompts at the end. Three words before quit must give four
        // prompts.
        for (auto at = outcome.out.find(tool::prompt); at != std::string::npos;
             at = outcome.out.find(tool::prompt, at + 1)) {
            ++prompts;
        }
        EXPECT_EQ(prompts, words.size() + 1);
        // Nothing follows the last prompt, not even a line end.
        EXPECT_TRUE(outcome.out.ends_with(tool::prompt));
    }
}

TEST(Dialogue, SixWhiteSpaceCharactersSeparateWords) {
    // The s suffix makes this a string of exactly six characters; a plain literal would also hand
    // the loop its terminating NUL.
    for (const char space : " \t\n\v\f\r"s) {
        SCOPED_TRACE(static_cast<int>(space));
        // The separator stands before the first word, twice between the words and after quit, so
        // leading, repeated and trailing ones are covered. The s on the date matters: a char added
        // to a plain literal would be pointer arithmetic.
        const auto outcome = tool::run(space + "6/11/08"s + space + space + "quit" + space);
        tool::expectclean(outcome);
        EXPECT_EQ(outcome.out, transcript);
    }
}

TEST(Dialogue, NoOtherByteSeparatesWords) {
    // Control characters (Ctrl-Z among them), DEL, the byte 0x85 and no-break
    // spaces in two encodings.
    for (const auto& inside : {"\0"s, "\x01"s, "\x08"s, "\x1a"s, "\x1c"s, "\x1f"s, "\x7f"s, "\x85"s,
                               "\xa0"s, "\xc2\xa0"s}) {
        // The bytes are printed escaped, since many of them would not be visible in a failure
        // message.
        SCOPED_TRACE(testing::PrintToString(inside));
        const auto outcome = tool::run("a" + inside + "b\nquit\n");
        tool::expectclean(outcome);
        // If the byte did separate words, the result would be two words, a and b, instead of one.
        EXPECT_EQ(wordsseen(outcome.out), std::vector<std::string>{"a" + inside + "b"});
    }
}

TEST(Dialogue, BytesPassThroughUnchanged) {
    // UTF-8, a byte that is no text in any encoding, a NUL and a terminal escape.
    const std::string word = "\xc3\xa9/\xff/a\0b\x1b[2J"s;
    const auto outcome = tool::run(word + "\nquit\n");
    tool::expectclean(outcome);
    // Padding counts bytes, not characters: the two-byte month stays as it is, while the one-byte
    // day gets a zero in front. The s suffix keeps the text after the embedded NUL.
    EXPECT_EQ(outcome.out, prompt + word +
                               " is the original date\n"
                               "\xc3\xa9 is the month \xff is the day a\0b\x1b[2J is the year\n"
                               "\xff-\xc3\xa9-a\0b\x1b[2J is the European way of printing\n"
                               " \xff, 20a\0b\x1b[2J is the American way of printing\n"
                               "0\xff-\xc3\xa9-20a\0b\x1b[2J is the full way of printing\n"s +
                               prompt);
}

// A program talking to the tool must get each answer before it sends the
// next word; a tool that held its output back would make this time out.
TEST(Dialogue, AnswersEachWordWhileInputStaysOpen) {
    const auto wait = std::chrono::seconds(10);
    tool::Process dateforms;
    ASSERT_TRUE(dateforms.waitforoutput(prompt.size(), wait));
    EXPECT_EQ(dateforms.output(), prompt);

    dateforms.send("6/11/08\n");
    // The size counts from the start of the output, so it includes the prompt already received.
    // The transcript ends with the second prompt, which must therefore arrive before quit is sent.
    ASSERT_TRUE(dateforms.waitforoutput(transcript.size(), wait));
    EXPECT_EQ(dateforms.output(), transcript);

    dateforms.send("quit\n");
    const auto outcome = dateforms.finish(wait);
    tool::expectclean(outcome);
    // Quit adds no output, so the total is still the same transcript.
    EXPECT_EQ(outcome.out, transcript);
}

}  // namespace
