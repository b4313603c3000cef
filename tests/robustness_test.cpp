// Failing streams, hostile and huge input, and memory use.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tool.hpp"

namespace {

using namespace std::string_literals;

const std::string prompt(tool::prompt);

// A file of the test's own that is removed when the test ends.
class TempFile {
public:
    explicit TempFile(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                ("dateforms-test-" + std::to_string(getpid()) + "-" + name)) {}
    ~TempFile() { std::filesystem::remove(path_); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    TempFile(TempFile&&) = delete;
    TempFile& operator=(TempFile&&) = delete;

    [[nodiscard]] std::string path() const { return path_.string(); }
    [[nodiscard]] std::string read() const {
        std::ifstream file(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path path_;
};

struct Failure {
    const char* name;
    tool::Streams streams;
    std::string input;
    std::string out;
    std::string err;
};

void PrintTo(const Failure& failure, std::ostream* out) {
    *out << failure.name;
}

class StreamFailures : public testing::TestWithParam<Failure> {};

TEST_P(StreamFailures, EndWithStatusOneAndOneLineOnStandardError) {
    const auto& failure = GetParam();
    const auto outcome = tool::run(failure.input, failure.streams);
    EXPECT_FALSE(outcome.timedout);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, failure.err);
    EXPECT_EQ(outcome.out, failure.out);
}

INSTANTIATE_TEST_SUITE_P(
    , StreamFailures,
    testing::Values(Failure{"OutputToAFullDevice", tool::outputto("/dev/full"), "6/11/08\nquit\n",
                            "", "dateforms: write error: No space left on device\n"},
                    Failure{"OutputNotOpen", tool::outputclosed(), "6/11/08\nquit\n", "",
                            "dateforms: write error: Bad file descriptor\n"},
                    Failure{"InputIsAFolder", tool::inputfrom("/"), "", prompt,
                            "dateforms: read error: Is a directory\n"}),
    [](const testing::TestParamInfo<Failure>& entry) { return std::string(entry.param.name); });

// A write that fails halfway through the output ends the tool there: nothing
// more is written and the rest of the input is left unread.
TEST(FailedWrites, StopAtTheFirstWriteThatFails) {
    const TempFile output("limited");
    const long long limit = 100;
    const auto outcome =
        tool::run("6/11/08\n6/11/08\nquit\n", tool::outputto(output.path(), limit));
    EXPECT_FALSE(outcome.timedout);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "dateforms: write error: File too large\n");
    EXPECT_EQ(output.read(), (prompt + std::string(tool::report6_11_08)).substr(0, limit));
}

// As part of a pipeline whose reader has gone, the tool ends quietly.
TEST(FailedWrites, ReaderThatStopsEndsTheToolQuietly) {
    tool::Process dateforms;
    ASSERT_TRUE(dateforms.waitforoutput(prompt.size(), std::chrono::seconds(10)));
    dateforms.stopreading();
    dateforms.send("6/11/08\n6/11/08\n");
    const auto outcome = dateforms.finish(std::chrono::seconds(10));
    EXPECT_FALSE(outcome.timedout);
    EXPECT_EQ(outcome.signal, SIGPIPE);
    EXPECT_EQ(outcome.err, "");
}

// For any input: one prompt per word before quit and one more, five lines
// for each word with the word echoed first, and nothing after quit.
TEST(AnyInput, IsAnsweredWordForWord) {
    // A fixed seed, so that a failure can be rerun as it was.
    std::mt19937 random(20261222);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
    const auto below = [&random](std::uint32_t bound) {
        return static_cast<std::uint32_t>(random() % bound);
    };
    const std::string spaces = " \t\n\v\f\r";
    // A run of one white-space character, at least `least` long.
    const auto whitespace = [&](std::uint32_t least) {
        const std::uint32_t length = least + below(3);
        return std::string(length, spaces[below(6)]);
    };
    const std::vector<std::string> samples = {"6/11/08", "12/25/99", "/",       "//", "6//08",
                                              "quit",    "Quit",     "1/2/3/4", "x",  "\x1b[0m"};
    const std::vector<std::string> endings = {
        " is the original date", " is the year", " is the European way of printing",
        " is the American way of printing", " is the full way of printing"};
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> words;
        std::string input;
        const std::uint32_t count = below(12);
        for (std::uint32_t i = 0; i < count; ++i) {
            input += whitespace(input.empty() ? 0 : 1);
            std::string word;
            if (below(2) == 0) {
                word = samples[below(static_cast<std::uint32_t>(samples.size()))];
            } else {
                for (std::uint32_t length = 1 + below(12); word.size() < length;) {
                    const char byte = below(4) == 0 ? '/' : static_cast<char>(below(256));
                    if (spaces.find(byte) == std::string::npos) {
                        word += byte;
                    }
                }
            }
            input += word;
            words.push_back(word);
        }
        input += whitespace(0);

        SCOPED_TRACE(testing::PrintToString(input));
        const auto outcome = tool::run(input);
        ASSERT_FALSE(outcome.timedout);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");

        std::string_view out = outcome.out;
        bool quitted = false;
        for (const std::string& word : words) {
            ASSERT_TRUE(out.starts_with(prompt));
            out.remove_prefix(prompt.size());
            if (word == "quit") {
                quitted = true;
                break;
            }
            ASSERT_TRUE(out.starts_with(word + endings[0] + "\n"));
            for (const std::string& ending : endings) {
                const std::size_t end = out.find('\n');
                ASSERT_NE(end, std::string_view::npos);
                EXPECT_TRUE(out.substr(0, end).ends_with(ending)) << out.substr(0, end);
                out.remove_prefix(end + 1);
            }
        }
        EXPECT_EQ(out, quitted ? "" : prompt);
    }
}

#ifdef DATEFORMS_SANITIZED
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "memory is not measured under the sanitizers"
#else
#define SKIP_UNDER_SANITIZERS() static_cast<void>(0)
#endif

// One word of 100 MiB, answered while the tool waits for the next word, so
// that its peak memory can be read.
TEST(HugeInput, WordOf100MiBIsAnsweredWithinTwoAndAHalfTimesItsSize) {
    SKIP_UNDER_SANITIZERS();
    const std::size_t size = std::size_t{100} << 20;
    std::string word;
    word.reserve(size);
    while (word.size() < size) {
        word += "0123456789";
    }
    word.resize(size);

    const std::string expected = prompt + word + " is the original date\n" + word +
                                 " is the month  is the day  is the year\n-" + word +
                                 "- is the European way of printing\n"
                                 " , 20 is the American way of printing\n-" +
                                 word + "-20 is the full way of printing\n" + prompt;

    tool::Process dateforms;
    dateforms.send(word + "\n");
    ASSERT_TRUE(dateforms.waitforoutput(expected.size(), std::chrono::seconds(60)));
    const long peakkib = dateforms.peakmemorykib();
    const auto outcome = dateforms.finish(std::chrono::seconds(10));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_GT(peakkib, 0);
    EXPECT_LE(static_cast<double>(peakkib) * 1024, 2.5 * static_cast<double>(size));
    ASSERT_EQ(outcome.out.size(), expected.size());
    EXPECT_TRUE(outcome.out == expected) << "the output differs from the expected bytes";
}

// Runs `rounds` rounds of a few words through one tool and returns its peak
// memory in KiB, read while the tool waits for more input.
long peakmemoryafter(std::size_t rounds, const std::string& words, std::size_t outputperround) {
    tool::Process dateforms;
    dateforms.countonly();
    std::string input;
    for (std::size_t i = 0; i < rounds; ++i) {
        input += words;
    }
    dateforms.send(input);
    EXPECT_TRUE(dateforms.waitforoutput(prompt.size() + rounds * outputperround,
                                        std::chrono::seconds(120)));
    const long peak = dateforms.peakmemorykib();
    EXPECT_EQ(dateforms.finish(std::chrono::seconds(10)).status, 0);
    return peak;
}

TEST(HugeInput, MemoryStaysFlatWithTheNumberOfEntries) {
    SKIP_UNDER_SANITIZERS();
    const std::string words = "6/11/08 12/25/1999\na/b/c/d/e " + std::string(64, '7') + "/1/2\n";
    const std::size_t perround = tool::run(words).out.size() - prompt.size();
    const long few = peakmemoryafter(10'000 / 4, words, perround);
    const long many = peakmemoryafter(1'000'000 / 4, words, perround);
    EXPECT_GT(few, 0);
    EXPECT_LE(many, few + 256) << "KiB after a million entries against ten thousand";
}

}  // namespace
