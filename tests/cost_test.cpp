// What the tool costs, in the instructions that valgrind's callgrind counts:
// a figure that a busy machine cannot change, unlike a time. The limits hold
// the Release build close to what it costs today, so that a change that makes
// every date or every byte dearer is seen.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "build.hpp"
#include "skips.hpp"
#include "tool.hpp"

namespace {

// The toolchain that built the tests, which is the one that built the tool
// unless it was built elsewhere: the compiler and its major version, the
// standard library and its major version, and the machine.
struct Toolchain {
    std::string_view compiler;
    int compilerversion = 0;
    std::string_view library;
    int libraryversion = 0;
    std::string_view machine;

    bool operator==(const Toolchain&) const = default;
};

#if defined(__clang__)
constexpr std::string_view compiler = "clang++";
constexpr int compilerversion = __clang_major__;
#elif defined(__GNUC__)
constexpr std::string_view compiler = "g++";
constexpr int compilerversion = __GNUC__;
#else
constexpr std::string_view compiler = "another compiler";
constexpr int compilerversion = 0;
#endif

#if defined(_LIBCPP_VERSION)
constexpr std::string_view library = "libc++";
// 14000 for libc++ 14, 190100 for libc++ 19.1.
constexpr int libraryversion =
    _LIBCPP_VERSION >= 100000 ? _LIBCPP_VERSION / 10000 : _LIBCPP_VERSION / 1000;
#elif defined(__GLIBCXX__) && _GLIBCXX_USE_CXX11_ABI
constexpr std::string_view library = "libstdc++";
constexpr int libraryversion = _GLIBCXX_RELEASE;
#elif defined(__GLIBCXX__)
constexpr std::string_view library = "libstdc++ with its old string ABI";
constexpr int libraryversion = _GLIBCXX_RELEASE;
#else
constexpr std::string_view library = "another standard library";
constexpr int libraryversion = 0;
#endif

#if defined(__x86_64__)
constexpr std::string_view machine = "x86-64";
#elif defined(__i386__)
constexpr std::string_view machine = "i386";
#else
constexpr std::string_view machine = "another machine";
#endif

constexpr Toolchain thistoolchain{compiler, compilerversion, library, libraryversion, machine};

std::string describe(const Toolchain& toolchain) {
    return std::string(toolchain.compiler) + " " + std::to_string(toolchain.compilerversion) +
           " with " + std::string(toolchain.library) + " " +
           std::to_string(toolchain.libraryversion) + " on " + std::string(toolchain.machine);
}

// The bounds for each toolchain that they were measured on natively: for a
// date about 5% above what it took then, for a byte of a long word more
// loosely. Elsewhere nothing is counted, since another compiler or library
// version may cost more and still be right. libc++ writes through C's
// standard output, and grows a word read from a stream a character at a
// time: a long word costs it far more, so a shorter one is enough to see a
// change.
struct Bounds {
    Toolchain toolchain;
    double perdate = 0;
    double perbyte = 0;
    std::size_t wordsize = 0;
};
constexpr std::size_t mib = std::size_t{1} << 20;
constexpr std::array measured{
    // Debian 12
    Bounds{{"g++", 12, "libstdc++", 12, "x86-64"}, 8'500, 10, 10 * mib},
    Bounds{{"g++", 12, "libstdc++ with its old string ABI", 12, "x86-64"}, 9'800, 10, 10 * mib},
    Bounds{{"clang++", 14, "libstdc++", 12, "x86-64"}, 8'700, 10, 10 * mib},
    Bounds{{"clang++", 14, "libc++", 14, "x86-64"}, 13'000, 500, mib},
    Bounds{{"g++", 12, "libstdc++", 12, "i386"}, 10'800, 10, 10 * mib},
    // Debian 13
    Bounds{{"g++", 14, "libstdc++", 14, "x86-64"}, 6'000, 7.5, 10 * mib},
    Bounds{{"clang++", 19, "libc++", 19, "x86-64"}, 13'300, 500, mib},
};

const Bounds* boundshere() {
    for (const Bounds& entry : measured) {
        if (entry.toolchain == thistoolchain) {
            return &entry;
        }
    }
    return nullptr;
}

// Why the instructions are not counted here, if they are not (skips.hpp).
constexpr skips::Reason programelsewhere{
    "program-elsewhere",
    "the bounds are for the dateforms built with the tests, not for one built elsewhere"};
[[maybe_unused]] constexpr skips::Reason sanitizerinstructions{
    "sanitizer-instructions", "the sanitizers' own instructions would be counted"};
constexpr skips::Reason emulatorvalgrind{
    "emulator-valgrind",
    "valgrind cannot count a program for another machine, which runs under an emulator"};
constexpr skips::Reason nobounds{"no-bounds", "no bounds have been measured for this toolchain"};
constexpr skips::Reason novalgrind{"no-valgrind", "valgrind is needed to count instructions"};
constexpr skips::Reason notrelease{"not-release",
                                   "instructions are counted on the Release build only"};

std::string whynotcounted() {
    if (tool::programbuiltelsewhere()) {
        return skips::why(programelsewhere);
    }
#ifdef DATEFORMS_SANITIZED
    return skips::why(sanitizerinstructions);
#endif
    if (!build::emulator.empty()) {
        return skips::why(emulatorvalgrind);
    }
    if (boundshere() == nullptr) {
        return skips::why(nobounds, describe(thistoolchain));
    }
    if (build::valgrind.empty()) {
        return skips::why(novalgrind);
    }
    if (build::type != "Release") {
        return skips::why(notrelease, build::type.empty()
                                          ? "this one has no build type"
                                          : "this one is " + std::string(build::type));
    }
    return "";
}

// The instructions that the tool takes, start and end included, to answer
// `input`, which ends with quit.
double instructions(const std::string& input) {
    const tool::TempFile counts("callgrind");
    tool::Streams streams;
    streams.wrapper = {std::string(build::valgrind), "--tool=callgrind", "-q",
                       "--callgrind-out-file=" + counts.path()};
    tool::Process dateforms(streams);
    dateforms.countonly();
    dateforms.send(input);
    const auto outcome = dateforms.finish(std::chrono::seconds(240));
    tool::expectclean(outcome);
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
    const Bounds& bounds = *boundshere();
    std::cout << each << " instructions a date with " << describe(thistoolchain) << ", at most "
              << bounds.perdate << "\n";
    EXPECT_LE(each, bounds.perdate);
}

TEST(Cost, LongWord) {
    const std::string why = whynotcounted();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const Bounds& bounds = *boundshere();
    std::string word;
    word.reserve(bounds.wordsize);
    while (word.size() < bounds.wordsize) {
        word += "0123456789";
    }
    word.resize(bounds.wordsize);
    const double each = instructions(word + "\nquit\n") / static_cast<double>(bounds.wordsize);
    std::cout << each << " instructions a byte of a " << (bounds.wordsize >> 20)
              << " MiB word with " << describe(thistoolchain) << ", at most " << bounds.perbyte
              << "\n";
    EXPECT_LE(each, bounds.perbyte);
}

}  // namespace
