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

// The bounds, for each machine and standard library that they have been
// measured on natively; elsewhere nothing is counted. libc++ writes through
// C's standard output, and grows a word read from a stream a character at a
// time: a long word costs it far more, so a shorter one is enough to see a
// change. The 32-bit x86 build takes more instructions a date.
struct Bounds {
    double perdate = 0;
    double perbyte = 0;
    std::size_t wordsize = 0;  // 0 where none have been measured
};
#if defined(__x86_64__) && defined(_LIBCPP_VERSION)
constexpr Bounds bounds{13'000, 500, std::size_t{1} << 20};
#elif defined(__x86_64__) && defined(__GLIBCXX__)
constexpr Bounds bounds{8'500, 10, std::size_t{10} << 20};
#elif defined(__i386__) && defined(__GLIBCXX__)
constexpr Bounds bounds{10'800, 10, std::size_t{10} << 20};
#else
constexpr Bounds bounds{};
#endif

// Why the instructions are not counted here, if they are not.
std::string whynotcounted() {
#if defined(DATEFORMS_BUILT_ELSEWHERE)
    return "the limits are for the dateforms built with the tests, not for " +
           std::string(DATEFORMS_PATH);
#elif defined(DATEFORMS_SANITIZED)
    return "the sanitizers' own instructions would be counted";
#elif defined(DATEFORMS_EMULATOR)
    return "valgrind cannot run a program built for another machine, which runs under " +
           std::string(DATEFORMS_EMULATOR);
#else
    const std::string_view buildtype = DATEFORMS_BUILD_TYPE;
    if (bounds.wordsize == 0) {
        return "no bounds have been measured for " + std::string(DATEFORMS_MACHINE) +
               " with this standard library";
    }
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
    std::cout << each << " instructions a date, at most " << bounds.perdate << "\n";
    EXPECT_LE(each, bounds.perdate);
}

TEST(Cost, LongWord) {
    const std::string why = whynotcounted();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    std::string word;
    word.reserve(bounds.wordsize);
    while (word.size() < bounds.wordsize) {
        word += "0123456789";
    }
    word.resize(bounds.wordsize);
    const double each = instructions(word + "\nquit\n") / static_cast<double>(bounds.wordsize);
    std::cout << each << " instructions a byte of a " << (bounds.wordsize >> 20)
              << " MiB word, at most " << bounds.perbyte << "\n";
    EXPECT_LE(each, bounds.perbyte);
}

}  // namespace
