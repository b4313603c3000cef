// Runs the built dateforms as a child process with its standard streams
// connected the way a test asks, and collects what it writes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace tool {

inline constexpr std::string_view prompt = "Enter a date (eg. 6/11/08, type 'quit' to exit): ";

// The five lines the tool writes for the date 6/11/08.
inline constexpr std::string_view report6_11_08 =
    "6/11/08 is the original date\n"
    "6 is the month 11 is the day 08 is the year\n"
    "11-6-08 is the European way of printing\n"
    "June 11, 2008 is the American way of printing\n"
    "11-06-2008 is the full way of printing\n";

// How the child's standard streams are connected. By default both input and
// output are pipes to the test.
struct Streams {
    std::string inputpath;         // if set, standard input is this file instead
    std::string outputpath;        // if set, standard output is this file instead
    bool outputclosed = false;     // standard output is not open at all
    long long filesizelimit = -1;  // if not negative, the largest file the child may write
};

inline Streams inputfrom(std::string path) {
    Streams streams;
    streams.inputpath = std::move(path);
    return streams;
}

inline Streams outputto(std::string path, long long filesizelimit = -1) {
    Streams streams;
    streams.outputpath = std::move(path);
    streams.filesizelimit = filesizelimit;
    return streams;
}

inline Streams outputclosed() {
    Streams streams;
    streams.outputclosed = true;
    return streams;
}

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;  // exit status, when the child exited
    int signal = 0;   // the signal that ended the child, if one did
    bool timedout = false;
};

class Process {
public:
    explicit Process(const Streams& streams = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&&) = delete;
    Process& operator=(Process&&) = delete;

    // Queues text for standard input; it is sent while the test waits.
    void send(std::string_view text);
    // Waits until standard output holds at least `size` bytes in all, or the
    // timeout passes. Returns whether it got there.
    bool waitforoutput(std::size_t size, std::chrono::milliseconds timeout);
    // Everything read from standard output so far.
    [[nodiscard]] const std::string& output() const { return out_; }
    // Keeps only a count of the output instead of the bytes themselves.
    void countonly() { countonly_ = true; }
    [[nodiscard]] std::size_t outputsize() const { return outsize_; }
    // Closes the test's end of the output pipe, as a reader that stops does.
    void stopreading();
    // The child's peak resident memory so far, in KiB.
    [[nodiscard]] long peakmemorykib() const;
    // Sends what is queued, closes standard input and waits for the child to end.
    Outcome finish(std::chrono::milliseconds timeout);

private:
    bool pump(std::chrono::steady_clock::time_point deadline, std::size_t wantoutput);
    void closeinputwhensent();

    pid_t pid_ = -1;
    int in_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    bool closeinput_ = false;
    bool countonly_ = false;
    std::string pending_;
    std::size_t sent_ = 0;
    std::string out_;
    std::size_t outsize_ = 0;
    std::string err_;
};

// Runs the tool with the given standard input and waits for it to end.
Outcome run(std::string_view input, const Streams& streams = {},
            std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace tool
