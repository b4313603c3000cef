// Runs the built dateforms as a child process with its standard streams
// connected the way a test asks, and collects what it writes. On Windows the
// streams are pipes, or a file for standard input; the other ways of
// connecting them are POSIX ones.
#pragma once

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "build.hpp"
#include "fuzz/model.hpp"

namespace tool {

// A time limit for a program that runs natively, made long enough for one
// that runs under an emulator, where everything takes many times longer.
inline std::chrono::milliseconds patience(std::chrono::milliseconds native) {
    return build::emulator.empty() ? native : native * 10;
}

// Every wait for the child guards against a hang, not against slowness: it
// fails only after a whole stretch in which no byte moved between the test
// and the child and the child took no CPU time, so that a loaded machine,
// which slows the child, cannot fail it. (Where a child's CPU time is not
// read, on systems without Linux's /proc and on Windows, only the bytes
// count.)
class Stallwatch {
public:
    Stallwatch(std::chrono::milliseconds stretch, std::function<std::chrono::nanoseconds()> cputime)
        : stretch_(patience(stretch)), cputime_(std::move(cputime)), cpu_(cputime_()) {}
    // A byte has moved.
    void moved() { last_ = std::chrono::steady_clock::now(); }
    // How long to wait for a byte before asking again: zero once the child
    // has made no progress for the whole stretch.
    std::chrono::milliseconds left() {
        const auto now = std::chrono::steady_clock::now();
        // The CPU time is read once a second, so that a stall is seen within
        // a second of the stretch.
        if (now - sampled_ >= std::chrono::seconds(1)) {
            sampled_ = now;
            const auto cpu = cputime_();
            if (cpu != cpu_) {
                cpu_ = cpu;
                last_ = now;
            }
        }
        return std::max(std::chrono::ceil<std::chrono::milliseconds>(last_ + stretch_ - now),
                        std::chrono::milliseconds(0));
    }

private:
    std::chrono::milliseconds stretch_;
    std::function<std::chrono::nanoseconds()> cputime_;
    std::chrono::nanoseconds cpu_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point sampled_ = last_;
};

// The dateforms under test: the one built with the tests, or another one
// named when they were configured (DATEFORMS_TEST_PROGRAM) or, on POSIX
// systems, in the environment when they run (DATEFORMS_TEST_PROGRAM too),
// such as a release's program.
std::string program();
// Whether that is another program than the one this build made.
bool programbuiltelsewhere();

// The prompt, as the model of the rules has it.
inline const std::string prompt(model::prompt);

// The five lines the tool writes for the date 6/11/08.
inline constexpr std::string_view report6_11_08 =
    "6/11/08 is the original date\n"
    "6 is the month 11 is the day 08 is the year\n"
    "11-6-08 is the European way of printing\n"
    "June 11, 2008 is the American way of printing\n"
    "11-06-2008 is the full way of printing\n";

// The ways of connecting one of the child's standard streams, one value
// each. On Windows standard input is a Pipe or a File and standard output a
// Pipe; the other ways are POSIX ones.
struct Pipe {};  // a pipe to or from the test
struct File {    // a file: read, or made anew and written
    std::string path;
};
struct Closed {};  // not open at all
struct Socket {    // a socket of the test's
    int descriptor = -1;
};
struct Terminal {};  // a new pseudo-terminal, as a person's is
using Connection = std::variant<Pipe, File, Closed, Socket, Terminal>;

template <class Way>
bool is(const Connection& connection) {
    return std::holds_alternative<Way>(connection);
}

// How the child is started. Where either stream is a Terminal, the terminal
// is the child's controlling one, whatever the other stream is.
struct Streams {
    Connection input = Pipe{};
    Connection output = Pipe{};
    long long filesizelimit = -1;  // if not negative, the largest file the child may write
    long long memorylimit = -1;    // if not negative, the most address space the child may have
    long long datalimit = -1;      // if not negative, the largest data segment the child may have
    // If set, a program and its arguments that run the tool, named as their last argument.
    std::vector<std::string> wrapper;
    std::string program;  // if set, the program that runs instead of the tool (POSIX only)
};

inline Streams inputfrom(std::string path) {
    Streams streams;
    streams.input = File{std::move(path)};
    return streams;
}

inline Streams outputto(std::string path, long long filesizelimit = -1) {
    Streams streams;
    streams.output = File{std::move(path)};
    streams.filesizelimit = filesizelimit;
    return streams;
}

inline Streams outputclosed() {
    Streams streams;
    streams.output = Closed{};
    return streams;
}

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;     // exit status, when the child exited
    int signal = 0;      // the signal that ended the child, if one did
    std::string screen;  // what the terminal showed, the echo of typed keys included
    bool timedout = false;
    // The child's peak resident memory in KiB: on Linux up to the call of
    // finish, so wait for its output first; elsewhere over its whole run,
    // counting the test's memory at the start, so start it before making
    // large inputs.
    long peakmemorykib = -1;
};

class Process {
public:
    explicit Process(const Streams& streams = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&&) = delete;
    Process& operator=(Process&&) = delete;

    // Queues text for standard input (keys, at a terminal); it is sent while
    // the test waits.
    void send(std::string_view text);
    // Sends and collects until `done` holds, and returns whether it does.
    // Every wait here ends early only when the child has made no progress
    // for the stretch given (Stallwatch), one for a program that runs
    // natively, which is made longer under an emulator (patience).
    bool waitfor(const std::function<bool()>& done, std::chrono::milliseconds stretch);
    // Waits until standard output holds at least `size` bytes in all.
    bool waitforoutput(std::size_t size, std::chrono::milliseconds stretch);
    // Everything read from standard output so far.
    [[nodiscard]] const std::string& output() const { return out_; }
    // Keeps only a count of the output instead of the bytes themselves.
    void countonly() { countonly_ = true; }
    // Hands each piece of the output to `reader` as it comes, and keeps only
    // a count of it.
    void readoutputwith(std::function<void(std::string_view)> reader) {
        reader_ = std::move(reader);
    }
    [[nodiscard]] std::size_t outputsize() const { return outsize_; }
    // What the terminal's screen shows (POSIX only).
    [[nodiscard]] const std::string& screen() const { return screen_; }
    // Closes the test's end of the output pipe, as a reader that stops does.
    void stopreading();
#ifndef _WIN32
    // As waitforoutput, for what the terminal's screen shows.
    bool waitforscreen(std::size_t size, std::chrono::milliseconds stretch);
#endif
    // Sends what is queued and waits for the child to end. Standard input is
    // closed once all is sent, except at a terminal, where the keys typed
    // must end the tool.
    Outcome finish(std::chrono::milliseconds stretch);

private:
    bool pump(Stallwatch& watch, const std::function<bool()>& done);
    // The CPU time that the child has taken so far, where that can be read.
    [[nodiscard]] std::chrono::nanoseconds cputime() const;
    Stallwatch watch(std::chrono::milliseconds stretch) const {
        return {stretch, [this] { return cputime(); }};
    }
    void closeinputwhensent();

#ifdef _WIN32
    struct Child;  // the child's process and the test's ends of its pipes
    std::unique_ptr<Child> child_;
#else
    pid_t pid_ = -1;
    int in_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    int screen_fd_ = -1;
    bool terminal_ = false;
#endif
    bool closeinput_ = false;
    bool countonly_ = false;
    std::function<void(std::string_view)> reader_;
    std::string pending_;
    std::size_t sent_ = 0;
    std::string out_;
    std::size_t outsize_ = 0;
    std::string err_;
    std::string screen_;
};

// The checks of a run that ended as it should: by itself, with status 0,
// no signal and nothing on standard error.
inline void expectclean(const Outcome& outcome) {
    EXPECT_FALSE(outcome.timedout);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.err, "");
}

// Runs the tool with the given standard input and waits for it to end.
inline Outcome run(std::string_view input, const Streams& streams = {},
                   std::chrono::milliseconds stretch = std::chrono::seconds(60)) {
    Process tool(streams);
    tool.send(input);
    return tool.finish(stretch);
}

// The five lines for a word without slashes: it is all month, and the day
// and year are empty. The word is written four times, between these texts.
inline constexpr std::array<std::string_view, 5> slashlessreportaround{
    "", " is the original date\n", " is the month  is the day  is the year\n-",
    "- is the European way of printing\n , 20 is the American way of printing\n-",
    "-20 is the full way of printing\n"};

inline std::string slashlessreport(const std::string& word) {
    std::string report(slashlessreportaround[0]);
    for (std::size_t i = 1; i < slashlessreportaround.size(); ++i) {
        report.append(word).append(slashlessreportaround[i]);
    }
    return report;
}

int processid();

// A file of the test's own that is removed when the test ends.
class TempFile {
public:
    explicit TempFile(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                ("dateforms-test-" + std::to_string(processid()) + "-" + name)) {}
    ~TempFile() {
        std::error_code ignored;  // a file that cannot be removed is left behind
        std::filesystem::remove(path_, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    TempFile(TempFile&&) = delete;
    TempFile& operator=(TempFile&&) = delete;

    [[nodiscard]] std::string path() const { return path_.string(); }
    [[nodiscard]] std::string read() const {
        std::ifstream file(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    void write(std::string_view text) const {
        std::ofstream file(path_, std::ios::binary);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!file.flush()) {
            throw std::runtime_error("cannot write " + path());
        }
    }

private:
    std::filesystem::path path_;
};

}  // namespace tool
