// Failing streams, hostile and huge input, and memory use.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "build.hpp"
#include "skips.hpp"
#include "tool.hpp"

namespace {

using namespace std::string_literals;

using tool::prompt;

// Why tests here skip (skips.hpp).
constexpr skips::Reason sanitizerwritecalls{
    "sanitizer-write-calls", "the tool's write calls are not counted under the sanitizers"};
constexpr skips::Reason sanitizermemory{"sanitizer-memory",
                                        "memory is not measured under the sanitizers"};
constexpr skips::Reason wasiwritecalls{"wasi-write-calls",
                                       "a WASI program's write calls are node's, among node's own"};
constexpr skips::Reason wasimemory{"wasi-memory",
                                   "node's memory, which grows with its own heap and compiled "
                                   "code, would be measured with the WASI program's"};
constexpr skips::Reason wasiclosedstreams{
    "wasi-closed-streams", "node opens /dev/null in place of a standard stream that is not open"};
constexpr skips::Reason wasidatasegment{
    "wasi-data-segment",
    "a WASI program's data is in its one memory, limited as its address space"};
constexpr skips::Reason emulatoraddressspace{
    "emulator-address-space", "an emulator does not hold the tool to a limit on its address space"};
[[maybe_unused]] constexpr skips::Reason macosaddressspace{
    "macos-address-space", "macOS does not hold a program to a limit on its address space"};
[[maybe_unused]] constexpr skips::Reason nolinuxstrace{
    "no-linux-strace", "strace, which fails chosen write calls, is Linux's"};
[[maybe_unused]] constexpr skips::Reason nolinuxdevfull{
    "no-linux-dev-full", "only Linux has a device that is always full, /dev/full"};
[[maybe_unused]] constexpr skips::Reason sanitizerpreload{
    "sanitizer-preload", "the sanitizers' runtime must come first, before any LD_PRELOAD"};
constexpr skips::Reason wasipreload{"wasi-preload", "a WASI program loads no libraries"};
constexpr skips::Reason nopreload{
    "no-preload",
    "the tool does not load the tests' malloc that LD_PRELOAD names (a static program, or a C "
    "library other than glibc)"};
constexpr skips::Reason nostrace{"no-strace", "strace is needed to trace write calls"};
constexpr skips::Reason stracecannottrace{"strace-cannot-trace",
                                          "strace cannot trace a program here"};

#ifdef DATEFORMS_SANITIZED
#define SKIP_UNDER_SANITIZERS(reason) GTEST_SKIP() << skips::why(reason)
#else
#define SKIP_UNDER_SANITIZERS(reason) static_cast<void>(reason)
#endif

// Why a limit on the tool's memory cannot be tried here, or nothing. A WASI
// program is held to one by its emulator: its one memory, which holds its
// data too.
std::string nomemorylimit() {
#ifdef __APPLE__
    return skips::why(macosaddressspace);
#else
    if (!build::emulator.empty() && !build::wasi) {
        return skips::why(emulatoraddressspace);
    }
    return {};
#endif
}

tool::Streams inputclosed() {
    tool::Streams streams;
    streams.input = tool::Closed{};
    return streams;
}

struct Failure {
    const char* name;
    tool::Streams streams;
    std::string input;
    std::string out;
    std::string err;
    bool linuxonly = false;  // /dev/full is Linux's
    // What a WASI program writes instead, if not the same: node's WASI gives
    // a folder no right to be read, a file that is not one.
    std::string wasierr;
};

void PrintTo(const Failure& failure, std::ostream* out) {
    *out << failure.name;
}

class StreamFailures : public testing::TestWithParam<Failure> {};

TEST_P(StreamFailures, EndWithStatusOneAndOneLineOnStandardError) {
    const auto& failure = GetParam();
#ifndef __linux__
    if (failure.linuxonly) {
        GTEST_SKIP() << skips::why(nolinuxdevfull);
    }
#endif
    if (build::wasi && (tool::is<tool::Closed>(failure.streams.input) ||
                        tool::is<tool::Closed>(failure.streams.output))) {
        GTEST_SKIP() << skips::why(wasiclosedstreams);
    }
    const auto outcome = tool::run(failure.input, failure.streams);
    EXPECT_FALSE(outcome.timedout);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, build::wasi && !failure.wasierr.empty() ? failure.wasierr : failure.err);
    EXPECT_EQ(outcome.out, failure.out);
}

INSTANTIATE_TEST_SUITE_P(
    , StreamFailures,
    testing::Values(Failure{"OutputToAFullDevice", tool::outputto("/dev/full"), "6/11/08\nquit\n",
                            "", "dateforms: write error: No space left on device\n", true, ""},
                    // The prompt is sent before the tool waits, even when quit follows.
                    Failure{"QuitToAFullDevice", tool::outputto("/dev/full"), "quit\n", "",
                            "dateforms: write error: No space left on device\n", true, ""},
                    Failure{"OutputNotOpen", tool::outputclosed(), "6/11/08\nquit\n", "",
                            "dateforms: write error: Bad file descriptor\n", false, ""},
                    Failure{"InputIsAFolder", tool::inputfrom("/"), "", prompt,
                            "dateforms: read error: Is a directory\n", false,
                            "dateforms: read error: Bad file descriptor\n"},
                    Failure{"InputNotOpen", inputclosed(), "", prompt,
                            "dateforms: read error: Bad file descriptor\n", false, ""}),
    [](const testing::TestParamInfo<Failure>& entry) { return std::string(entry.param.name); });

// A write that fails halfway through the output ends the tool there: nothing
// more is written and the rest of the input is left unread. The file size
// limit lets a write go out in part and fails the next one.
TEST(FailedWrites, StopAtTheFirstWriteThatFails) {
    const std::string longword(20000, '7');
    const std::string longreport =
        longword + " is the original date\n" + longword + " is the month";
    const std::string shortrun = prompt + std::string(tool::report6_11_08) + prompt;
    struct Case {
        std::string input;
        std::string output;  // the whole output, were there no limit
        std::size_t limit;
    };
    const std::vector<Case> cases = {
        // In the middle of a line that went through the output buffer.
        {"6/11/08\n6/11/08\nquit\n", shortrun, 100},
        // In the middle of a piece long enough to go out without the buffer.
        {"6/11/08\n" + longword + "\nquit\n", shortrun + longreport, shortrun.size() + 1000},
    };
    for (const auto& [input, output, limit] : cases) {
        SCOPED_TRACE(limit);
        const tool::TempFile file("limited");
        const auto outcome =
            tool::run(input, tool::outputto(file.path(), static_cast<long long>(limit)));
        EXPECT_FALSE(outcome.timedout);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "dateforms: write error: File too large\n");
        EXPECT_TRUE(file.read() == output.substr(0, limit));
    }
}

// One write call of the tool, as strace logged it.
struct WriteCall {
    int fd = -1;
    long long result = 0;
    bool injected = false;  // made to fail by strace
};

std::vector<WriteCall> writecalls(const std::string& log) {
    std::vector<WriteCall> calls;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // strace pads a short call with spaces before its " = result".
        const std::size_t open = line.find('(');
        const std::size_t result = line.rfind(" = ");
        const std::string name = line.substr(0, open);
        if ((name == "write" || name == "writev") && result != std::string::npos) {
            calls.push_back({std::stoi(line.substr(open + 1)), std::stoll(line.substr(result + 3)),
                             line.ends_with("(INJECTED)")});
        }
    }
    return calls;
}

// Runs the tool under strace, which logs its write calls to `log` and, if
// `inject` is given, makes the call it chooses fail.
tool::Streams understrace(const std::string& log, const std::string& inject = "") {
    tool::Streams streams;
    streams.wrapper = {std::string(build::strace), "-qq", "-o", log, "-e", "trace=write,writev"};
    if (!inject.empty()) {
        streams.wrapper.insert(streams.wrapper.end(), {"-e", "inject=" + inject});
    }
    return streams;
}

// Why the tool's write calls cannot be traced here, if they cannot. Where
// strace cannot trace (in a container without ptrace, say), it logs no write
// call of a program that makes one. That program is the tests' own, so that
// a tool that fails to write is never taken for a strace that fails to trace.
std::string whynottraced() {
#ifndef __linux__
    return skips::why(nolinuxstrace);
#else
    if (build::wasi) {
        return skips::why(wasiwritecalls);
    }
    if (build::strace.empty()) {
        return skips::why(nostrace);
    }
    const tool::TempFile log("strace-check");
    tool::Streams streams = understrace(log.path());
    streams.program = build::writeonce;
    const auto outcome = tool::run("", streams);
    const auto calls = writecalls(log.read());
    if (outcome.status == 0 && calls.size() == 1 && calls[0].fd == 1 && calls[0].result == 1) {
        return "";
    }
    return skips::why(stracecannottrace);
#endif
}

// Each write call in turn is made to fail, those that go through the output
// buffer and those of a long piece that goes out without it. Standard output
// then holds exactly what the calls before the failed one wrote, and the one
// line on standard error is one call.
TEST(FailedWrites, EachFailedWriteEndsTheOutputWithTheBytesBeforeIt) {
    // The sanitizers' runtime makes write calls of its own, which would be counted.
    SKIP_UNDER_SANITIZERS(sanitizerwritecalls);
    if (const std::string why = whynottraced(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    struct Case {
        std::string input;
        int least;  // write calls at least: one for each prompt and each line
    };
    const std::vector<Case> cases = {
        // A piece long enough to go out without the buffer (with writev on
        // some libraries).
        {"6/11/08 " + std::string(20000, '7') + "/1 quit\n", 13},
        // Where standard output goes through C's stdio (on libc++), its 4 KiB
        // buffer fills up on a one-character piece, whose write then fails.
        {"x/" + std::string(4096, '7') + "/y quit\n", 7},
    };
    const tool::TempFile log("strace");
    for (const auto& [input, least] : cases) {
        SCOPED_TRACE(input.substr(0, 10));
        const auto complete = tool::run(input);
        ASSERT_EQ(complete.status, 0);
        int failed = 0;
        for (const std::string call : {"write", "writev"}) {
            for (int nth = 1; nth < 100; ++nth) {
                SCOPED_TRACE(call + " " + std::to_string(nth));
                const auto outcome = tool::run(
                    input,
                    understrace(log.path(), call + ":error=EIO:when=" + std::to_string(nth)));
                const auto calls = writecalls(log.read());
                const auto injected = std::find_if(calls.begin(), calls.end(),
                                                   [](const WriteCall& c) { return c.injected; });
                if (injected == calls.end()) {
                    break;  // the tool makes fewer such calls than that
                }
                ++failed;
                EXPECT_EQ(outcome.status, 1);
                EXPECT_EQ(outcome.err, "dateforms: write error: Input/output error\n");
                EXPECT_EQ(injected->fd, 1);
                long long before = 0;
                for (auto c = calls.begin(); c != injected; ++c) {
                    before += c->fd == 1 ? c->result : 0;
                }
                EXPECT_TRUE(outcome.out == complete.out.substr(0, static_cast<std::size_t>(before)))
                    << outcome.out.size() << " bytes written, " << before << " expected";
                ASSERT_EQ(calls.end() - injected, 2) << "calls after the failed one";
                EXPECT_EQ(injected[1].fd, 2);
            }
        }
        EXPECT_GE(failed, least);
    }
}

// Each prompt and each line goes out in a write call of its own as soon as it
// is complete, so that a program at the other end of a pipe gets every line
// whole and at once: the calls end exactly where the prompts and the line
// ends do, one call for each.
TEST(WriteCalls, EndAtEachPromptAndEachLineEnd) {
    SKIP_UNDER_SANITIZERS(sanitizerwritecalls);
    if (const std::string why = whynottraced(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const tool::TempFile log("strace");
    const auto outcome = tool::run("6/11/08 12/25/99\n/ quit\n", understrace(log.path()));
    ASSERT_EQ(outcome.status, 0);
    // Where each prompt and each line of the output ends.
    std::vector<std::size_t> ends;
    for (std::size_t at = 0; at < outcome.out.size(); ends.push_back(at)) {
        if (outcome.out.compare(at, prompt.size(), prompt) == 0) {
            at += prompt.size();
        } else {
            const std::size_t lineend = outcome.out.find('\n', at);
            ASSERT_NE(lineend, std::string::npos) << "output that is neither a prompt nor a line";
            at = lineend + 1;
        }
    }
    // Four prompts and five lines for each of the three dates.
    EXPECT_EQ(ends.size(), 4 + 3 * 5) << "prompts and lines in the output";
    std::vector<std::size_t> calls;
    std::size_t written = 0;
    for (const WriteCall& call : writecalls(log.read())) {
        EXPECT_EQ(call.fd, 1);
        written += static_cast<std::size_t>(call.result);
        calls.push_back(written);
    }
    EXPECT_EQ(calls, ends);
}

// A read that fails in the middle of a word, as a connection that is reset
// does: the half word is not taken for a last word, and the tool stops.
TEST(FailedReads, ResetInTheMiddleOfAWordGivesItNoReport) {
    std::array<int, 2> ends{};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends.data()), 0);
    for (const int end : ends) {
        ASSERT_EQ(fcntl(end, F_SETFD, FD_CLOEXEC), 0);
    }
    tool::Streams streams;
    streams.input = tool::Socket{ends[1]};
    streams.output = tool::Socket{ends[1]};
    tool::Process dateforms(streams);
    close(ends[1]);

    const std::string_view words = "6/11/08 6/1";
    ASSERT_EQ(write(ends[0], words.data(), words.size()), static_cast<ssize_t>(words.size()));
    // The answer to the first word and the next prompt wait unread in the
    // socket, so that closing it resets the connection.
    const int answer = static_cast<int>(2 * prompt.size() + tool::report6_11_08.size());
    int unread = 0;
    dateforms.waitfor([&] { return ioctl(ends[0], FIONREAD, &unread) != 0 || unread >= answer; },
                      std::chrono::seconds(10));
    ASSERT_EQ(unread, answer);
    close(ends[0]);

    const auto outcome = dateforms.finish(std::chrono::seconds(10));
    EXPECT_FALSE(outcome.timedout);
    EXPECT_EQ(outcome.signal, 0) << "a report for the half word would meet a closed socket";
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "dateforms: read error: Connection reset by peer\n");
}

// An environment variable of the test's, which the tools that it starts
// inherit, for as long as the setting lives; then it is as it was.
class Setting {
public:
    Setting(const char* name, const std::string& value) : name_(name) {
        if (const char* before = std::getenv(name); before != nullptr) {
            before_ = before;
        }
        if (setenv(name, value.c_str(), 1) != 0) {
            throw std::runtime_error(std::string("setenv ") + name);
        }
    }
    ~Setting() {
        if (before_) {
            setenv(name_, before_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

private:
    const char* name_;
    std::optional<std::string> before_;
};

// Why the tests' malloc that changes errno cannot be loaded into the tool
// here, if it cannot: asked of the tool itself, which the library then
// names on standard error.
std::string whynotpreloaded() {
#ifdef DATEFORMS_SANITIZED
    return skips::why(sanitizerpreload);
#endif
    if (build::wasi) {
        return skips::why(wasipreload);
    }
    const Setting preload("LD_PRELOAD", std::string(build::errnomalloc));
    const Setting say("DATEFORMS_PRELOADED", "1");
    const auto outcome = tool::run("quit\n");
    return outcome.err == "preloaded\n" ? "" : skips::why(nopreload, outcome.err);
}

// A failed read is reported with its own reason, even when errno has changed
// on the way to the report: here after every allocation, which C allows,
// such as that of the exception that carries the failure. The reason is
// also one whose code is 1, read from a file by strace's failing of it.
TEST(FailedReads, KeepTheirReasonWhenErrnoChangesOnTheWay) {
    if (const std::string why = whynotpreloaded(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const auto expectreason = [](const tool::Streams& streams, const std::string& reason) {
        const auto outcome = tool::run("", streams);
        EXPECT_FALSE(outcome.timedout);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "dateforms: read error: " + reason + "\n");
        EXPECT_EQ(outcome.out, prompt);
    };
    {
        const Setting preload("LD_PRELOAD", std::string(build::errnomalloc));
        expectreason(tool::inputfrom("/"), "Is a directory");
    }
    if (const std::string why = whynottraced(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const tool::TempFile input("input");
    std::ofstream(input.path()) << "6/11/08\n";
    // strace fails the reads of that file alone, and gives the library to the
    // tool alone, not to itself.
    tool::Streams traced = tool::inputfrom(input.path());
    traced.wrapper = {std::string(build::strace),
                      "-qq",
                      "-o",
                      "/dev/null",
                      "-E",
                      "LD_PRELOAD=" + std::string(build::errnomalloc),
                      "-P",
                      input.path(),
                      "-e",
                      "trace=read",
                      "-e",
                      "inject=read:error=EPERM"};
    expectreason(traced, "Operation not permitted");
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
        tool::expectclean(outcome);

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

// How much memory a long word may take, as a multiple of its size. libc++
// grows a string read from a stream a character at a time, and copies the
// word into the stream that cuts it; so does libstdc++ with its old string
// ABI, whose strings are copied on write.
#if defined(_LIBCPP_VERSION)
constexpr double wordmemory = 4.5;
#elif defined(__GLIBCXX__) && !_GLIBCXX_USE_CXX11_ABI
constexpr double wordmemory = 3.5;
#else
constexpr double wordmemory = 2.5;
#endif
// A WASI program's libc++ does the same, in a memory that only grows (a
// block that a longer string leaves is kept), and node's own memory, about
// 50 MiB, is counted with it.
constexpr double wasiwordmemory = 6;

// Output checked as it comes against a text made of pieces, each a pattern
// repeated to a length, so that the report of a long word is checked without
// being held: making, keeping and comparing the 400 MiB of it was nearly all
// that a test of a long word cost.
class Expected {
public:
    struct Piece {
        std::string pattern;
        std::size_t size = pattern.size();
    };
    explicit Expected(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {
        // Each pattern repeated far enough to be compared a buffer at a time.
        for (const Piece& piece : pieces_) {
            size_ += piece.size;
            std::string tile;
            while (tile.size() <
                   std::min(piece.size, (std::size_t{1} << 16) + piece.pattern.size())) {
                tile += piece.pattern;
            }
            tiles_.push_back(std::move(tile));
        }
    }
    void take(std::string_view text) {
        while (!text.empty() && differs_ == std::string::npos) {
            if (piece_ == pieces_.size()) {
                differs_ = offset_;  // more than was expected
                return;
            }
            const Piece& piece = pieces_[piece_];
            const std::string_view tile = tiles_[piece_];
            const std::size_t phase = at_ % piece.pattern.size();
            const std::size_t size = std::min({text.size(), piece.size - at_, tile.size() - phase});
            const auto [got, want] =
                std::mismatch(text.begin(), text.begin() + size, tile.begin() + phase);
            if (got != text.begin() + size) {
                differs_ = offset_ + static_cast<std::size_t>(got - text.begin());
                return;
            }
            text.remove_prefix(size);
            offset_ += size;
            at_ += size;
            if (at_ == piece.size) {
                ++piece_;
                at_ = 0;
            }
        }
    }
    [[nodiscard]] std::size_t size() const { return size_; }
    // Whether all of it came and nothing else; if not, where the output
    // first differs.
    [[nodiscard]] bool whole() const {
        return differs_ == std::string::npos && piece_ == pieces_.size();
    }
    [[nodiscard]] std::size_t differs() const {
        return differs_ == std::string::npos ? offset_ : differs_;
    }

private:
    std::vector<Piece> pieces_;
    std::vector<std::string> tiles_;
    std::size_t piece_ = 0;
    std::size_t at_ = 0;  // in the piece
    std::size_t offset_ = 0;
    std::size_t differs_ = std::string::npos;
    std::size_t size_ = 0;
};

// The dialogue `before`, then the report of a word without slashes made of
// `pattern` repeated to `size` bytes, and the next prompt.
Expected slashlessdialogue(const std::string& before, const std::string& pattern,
                           std::size_t size) {
    std::vector<Expected::Piece> pieces{{before}};
    for (std::size_t i = 0; i < tool::slashlessreportaround.size(); ++i) {
        if (i > 0) {
            pieces.push_back({pattern, size});
        }
        if (!tool::slashlessreportaround[i].empty()) {
            pieces.push_back({std::string(tool::slashlessreportaround[i])});
        }
    }
    pieces.push_back({prompt});
    return Expected(std::move(pieces));
}

// One word of 100 MiB, and the tool's peak memory. The tool is started
// before the word is made, so that it starts small wherever its peak counts
// from its start.
TEST(HugeInput, WordOf100MiBIsAnsweredWithinItsMemoryBound) {
    SKIP_UNDER_SANITIZERS(sanitizermemory);
    tool::Process dateforms;
    const std::size_t size = std::size_t{100} << 20;
    const std::string pattern = "0123456789";
    Expected expected = slashlessdialogue(prompt, pattern, size);
    dateforms.readoutputwith([&](std::string_view text) { expected.take(text); });
    {
        std::string word = pattern;
        while (word.size() < size) {
            word += word;
        }
        word.resize(size);
        dateforms.send(word);
    }
    dateforms.send("\n");
    ASSERT_TRUE(dateforms.waitforoutput(expected.size(), std::chrono::seconds(60)));
    const auto outcome = dateforms.finish(std::chrono::seconds(10));
    tool::expectclean(outcome);
    EXPECT_GT(outcome.peakmemorykib, 0);
    EXPECT_LE(static_cast<double>(outcome.peakmemorykib) * 1024,
              (build::wasi ? wasiwordmemory : wordmemory) * static_cast<double>(size));
    EXPECT_TRUE(expected.whole()) << "the output differs from the expected bytes at byte "
                                  << expected.differs() << " of " << dateforms.outputsize();
}

// Runs `rounds` rounds of a few words through one tool and returns its peak
// memory in KiB.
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
    const auto outcome = dateforms.finish(std::chrono::seconds(10));
    EXPECT_EQ(outcome.status, 0);
    return outcome.peakmemorykib;
}

TEST(HugeInput, MemoryStaysFlatWithTheNumberOfEntries) {
    SKIP_UNDER_SANITIZERS(sanitizermemory);
    if (build::wasi) {
        GTEST_SKIP() << skips::why(wasimemory);
    }
    const std::string words = "6/11/08 12/25/1999\na/b/c/d/e " + std::string(64, '7') + "/1/2\n";
    const std::size_t perround = tool::run(words).out.size() - prompt.size();
    // Under an emulator, a fifth of the entries: still enough for a byte
    // kept from each to show.
    const std::size_t many = build::emulator.empty() ? 1'000'000 : 200'000;
    // A short run does not always touch all the pages that a long one does
    // (once 316 KiB fewer natively, 220 KiB under an emulator, whose own
    // pages the peak counts too): the baseline is the higher of two.
    const long few = std::max(peakmemoryafter(10'000 / 4, words, perround),
                              peakmemoryafter(10'000 / 4, words, perround));
    const long manypeak = peakmemoryafter(many / 4, words, perround);
    EXPECT_GT(few, 0);
    EXPECT_LE(manypeak, few + 256) << "KiB after " << many << " entries against ten thousand";
}

// With less memory than a long word needs, the tool stops before it writes
// anything of that word's report. Whatever the limit, a run is either
// complete and exact or stopped with one line, after the earlier answers.
TEST(HugeInput, RunningOutOfMemoryStopsBeforeTheReport) {
    SKIP_UNDER_SANITIZERS(sanitizermemory);
    if (const std::string why = nomemorylimit(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::size_t size = std::size_t{24} << 20;
    const std::string input = "6/11/08 " + std::string(size, '7') + " quit\n";
    const std::string before = prompt + std::string(tool::report6_11_08) + prompt;
    int stopped = 0;
    int completed = 0;
    // Limits on the address space, in word sizes: finely from too little to
    // hold the word once, where each library runs out at other places, up to
    // enough for either library.
    for (const double times :
         {1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 2.75, 3.0, 3.5, 4.0, 5.0, 6.0, 8.0}) {
        SCOPED_TRACE(times);
        tool::Streams streams;
        streams.memorylimit = static_cast<long long>(times * static_cast<double>(size));
        tool::Process dateforms(streams);
        Expected complete = slashlessdialogue(before, "7", size);
        dateforms.readoutputwith([&](std::string_view text) { complete.take(text); });
        dateforms.send(input);
        const auto outcome = dateforms.finish(std::chrono::seconds(60));
        EXPECT_FALSE(outcome.timedout);
        EXPECT_EQ(outcome.signal, 0);
        if (outcome.status == 0) {
            ++completed;
            EXPECT_EQ(outcome.err, "");
            EXPECT_TRUE(complete.whole()) << "the output differs from the expected bytes at byte "
                                          << complete.differs() << " of " << dateforms.outputsize();
        } else {
            ++stopped;
            EXPECT_EQ(outcome.status, 1);
            EXPECT_EQ(outcome.err, "dateforms: out of memory\n");
            // All of the dialogue before the word, and nothing after it.
            EXPECT_EQ(complete.differs(), before.size());
            EXPECT_EQ(dateforms.outputsize(), before.size());
        }
    }
    EXPECT_GT(stopped, 0);
    EXPECT_GT(completed, 0);
}

// The member of the child's streams that holds a limit of one kind.
using LimitField = long long tool::Streams::*;

// A limit on the child's memory, in bytes, of one kind.
struct Limit {
    const char* name;
    LimitField field;
};

void PrintTo(const Limit& limit, std::ostream* out) {
    *out << limit.name;
}

class MemoryLimits : public testing::TestWithParam<Limit> {};

// Memory may run out from the program's first instruction on, before any
// buffer of the standard streams is made: whatever allocation fails, the tool
// ends with status 1 and its one line, and never by a signal. Every limit is
// tried in 4 KiB steps, from the lowest at which the program starts at all up
// to the first at which it answers a date, and then a word of 64 KiB that the
// tool must hold, so that memory also runs out in the middle of the dialogue.
// Below the lowest, the program ends before it writes anything: the loader
// fails, with status 127, or a signal ends it, which counts as not starting
// too. A static program's start-up code gets a signal; so does a dynamic
// program, under a data limit of a few KiB (4 to 28 on Linux x86_64): the
// kernel fails its exec once the old program is gone (strace shows execve
// fail with ENOMEM), and with nothing to return to ends it with SIGSEGV; or
// the loader faults before it can say why.
TEST_P(MemoryLimits, FromTheFirstInstructionEndTheToolWithItsLine) {
    SKIP_UNDER_SANITIZERS(sanitizermemory);
    if (const std::string why = nomemorylimit(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    if (build::wasi && GetParam().field == &tool::Streams::datalimit) {
        GTEST_SKIP() << skips::why(wasidatasegment);
    }
    const std::string word(64 << 10, '7');
    const std::string input = "6/11/08 " + word + " quit\n";
    const std::string complete =
        prompt + std::string(tool::report6_11_08) + prompt + tool::slashlessreport(word) + prompt;
    const auto runwith = [&input](long long kib) {
        tool::Streams streams;
        streams.*(GetParam().field) = kib * 1024;
        return tool::run(input, streams, std::chrono::seconds(10));
    };
    const auto startfails = [](const tool::Outcome& outcome) {
        return outcome.out.empty() &&
               (outcome.status == 127 || (outcome.signal != 0 && outcome.err.empty()));
    };
    // The lowest limit at which the program starts, halving the range from
    // none to 1 GiB, in 4 KiB steps.
    long long startfailed = 0;
    long long starts = 1 << 20;
    ASSERT_FALSE(startfails(runwith(starts))) << "the program does not start with 1 GiB";
    while (starts - startfailed > 4) {
        const long long middle = (startfailed + starts) / 8 * 4;
        (startfails(runwith(middle)) ? startfailed : starts) = middle;
    }
    long long kib = starts;
    int stopped = 0;
    std::vector<long long> killed;  // the limits at which a signal ended it
    for (;; kib += 4) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        ASSERT_LT(kib, starts + (64 << 10)) << "no date answered within 64 MiB of the start";
        const auto outcome = runwith(kib);
        ASSERT_FALSE(outcome.timedout);
        EXPECT_EQ(outcome.signal, 0) << outcome.err;
        if (outcome.signal != 0) {
            killed.push_back(kib);
            continue;
        }
        if (outcome.status == 127 && outcome.out.empty()) {
            continue;  // the loader again, before the program runs
        }
        if (outcome.status == 0) {
            EXPECT_EQ(outcome.err, "");
            EXPECT_TRUE(outcome.out == complete) << "the output differs from the expected bytes";
            break;
        }
        ++stopped;
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "dateforms: out of memory\n");
        EXPECT_TRUE(complete.starts_with(outcome.out)) << outcome.out.size() << " bytes written";
    }
    std::cout << "the program starts at " << starts << " KiB and answers both words at " << kib
              << " KiB; in between " << stopped << " limits end it for want of memory";
    if (!killed.empty()) {
        std::cout << ", and " << killed.size() << " by a signal, from " << killed.front() << " to "
                  << killed.back() << " KiB";
    }
    std::cout << "\n";
}

INSTANTIATE_TEST_SUITE_P(, MemoryLimits,
                         testing::Values(Limit{"AddressSpace", &tool::Streams::memorylimit},
                                         Limit{"Data", &tool::Streams::datalimit}),
                         [](const testing::TestParamInfo<Limit>& entry) {
                             return std::string(entry.param.name);
                         });

}  // namespace
