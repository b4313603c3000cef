// What the tool costs, in the instructions that valgrind's callgrind counts:
// a figure that a busy machine cannot change, unlike a time. The limits hold
// the Release build close to what it costs today, so that a change that makes
// every date or every byte dearer is seen.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "tool.hpp"

namespace {

#ifdef _LIBCPP_VERSION
// libc++ writes through C's standard output, and grows a word read from a
// stream a character at a time: a long word costs it far more, so a shorter
// one is enough to see a change.
constexpr double perdate = 13'000;
constexpr double perbyte = 500;
constexpr std::size_t wordsize = std::size_t{1} << 20;
#else
constexpr double perdate = 8'500;
constexpr double perbyte = 10;
constexpr std::size_t wordsize = std::size_t{10} << 20;
#endif

// Why the instructions are not counted here, if they are not.
std::string whynotcounted() {
#if defined(DATEFORMS_BUILT_ELSEWHERE)
    return "the limits are for the dateforms built with the tests, not for " +
           std::string(DATEFORMS_PATH);
#elif defined(DATEFORMS_SANITIZED)
    return "the sanitizers' own instructions would be counted";
#else
    const std::string_view buildtype = DATEFORMS_BUILD_TYPE;
    if (std::string_view(VALGRIND_PATH).empty()) {
        return "valgrind is needed to count instructions";
    }
    if (buildtype != "Release") {
        return "instructions are counted on the Release build, not on " +
               std::string(buildtype.empty() ? "one without a build type" : buildtype);
    }
    return "";
#endif
}

// The instructions that the tool takes, start and end included, to answer
// `input`, which ends with quit.
double instructions(const std::string& input) {
    const tool::TempFile counts("callgrind");
    tool::Streams streams;
    streams.wrapper = {VALGRIND_PATH, "--tool=callgrind", "-q",
                       "--callgrind-out-file=" + counts.path()};
    tool::Process dateforms(streams);
    dateforms.countonly();
    dateforms.send(input);
    const auto outcome = dateforms.finish(std::chrono::seconds(240));
    EXPECT_FALSE(outcome.timedout);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_GT(dateforms.outputsize(), input.size());
    // The count is the file's "summary:" line.
    std::istringstream lines(counts.read());
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("summary: ")) {
            return std::stod(line.substr(9));
        }
    }
    ADD_FAILURE() << "callgrind wrote no summary";
    return 0;
}

TEST(Cost, TypicalDates) {
    const std::string why = whynotcounted();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    // Every month, every day of a month and every two-digit year, mixed.
    constexpr int dates = 20'000;
    std::string input;
    for (int i = 0; i < dates; ++i) {
        const int year = i % 100;
        input += std::to_string(1 + i % 12) + "/" + std::to_string(1 + i % 31) + "/" +
                 (year < 10 ? "0" : "") + std::to_string(year) + "\n";
    }
    const double each = instructions(input + "quit\n") / dates;
    std::cout << each << " instructions a date, at most " << perdate << "\n";
    EXPECT_LE(each, perdate);
}

TEST(Cost, LongWord) {
    const std::string why = whynotcounted();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    std::string word;
    word.reserve(wordsize);
    while (word.size() < wordsize) {
        word += "0123456789";
    }
    word.resize(wordsize);
    const double each = instructions(word + "\nquit\n") / static_cast<double>(wordsize);
    std::cout << each << " instructions a byte of a " << (wordsize >> 20) << " MiB word, at most "
              << perbyte << "\n";
    EXPECT_LE(each, perbyte);
}

}  // namespace
