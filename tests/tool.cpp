/*
 * Runs a child program with its standard streams joined to pipes or files, feeds it input and
 * collects what it writes. The constructor forks and leaves the parent with its own pipe ends;
 * send only queues text, and the bytes move in pump, the poll loop behind waitforoutput and
 * finish. Serving both directions in one loop keeps parent and child from blocking on each other's
 * full pipes. Call finish last: it reaps the child and moves the collected text out.
 */
#include "tool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tool {
namespace {

[[noreturn]] void broken(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void makepipe(std::array<int, 2>& ends) {
    // Close-on-exec keeps spare pipe ends out of the tool. Copies made by dup2 lose the flag, so
    // the connected streams survive exec.
    if (pipe2(ends.data(), O_CLOEXEC) != 0) {
        broken("pipe");
    }
}

// In the child between fork and exec: only calls that are safe there.
void connect(int from, int to) {
    if (from != to) {
        static_cast<void>(dup2(from, to));
    }
}

void openas(const std::string& path, int flags, int to) {
    const int opened = open(path.c_str(), flags, 0600);
    connect(opened, to);
    if (opened != to) {
        close(opened);
    }
}

}  // namespace

Process::Process(const Streams& streams) {
    // A child that stops reading must not take the test down with it.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        broken("signal");
    }

    // -1 marks an end that was never made; the later checks for `>= 0` rely on it.
    std::array<int, 2> input{-1, -1};
    std::array<int, 2> output{-1, -1};
    std::array<int, 2> error{-1, -1};
    if (streams.inputpath.empty()) {
        makepipe(input);
    }
    if (streams.outputpath.empty() && !streams.outputclosed) {
        makepipe(output);
    }
    makepipe(error);

    pid_ = fork();
    if (pid_ < 0) {
        broken("fork");
    }
    if (pid_ == 0) {
        // The tool gets the default action for a reader that has gone, and a
        // write past the file size limit fails instead of ending it.
        static_cast<void>(std::signal(SIGPIPE, SIG_DFL));
        // An ignored signal stays ignored across exec, so this reaches the tool.
        static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
        if (streams.filesizelimit >= 0) {
            const auto limit = static_cast<rlim_t>(streams.filesizelimit);
            const rlimit size{limit, limit};
            setrlimit(RLIMIT_FSIZE, &size);
        }
        if (streams.inputpath.empty()) {
            connect(input[0], 0);
        } else {
            openas(streams.inputpath, O_RDONLY, 0);
        }
        if (streams.outputclosed) {
            close(1);
        } else if (streams.outputpath.empty()) {
            connect(output[1], 1);
        } else {
            openas(streams.outputpath, O_WRONLY | O_CREAT | O_TRUNC, 1);
        }
        connect(error[1], 2);
        execl(DATEFORMS_PATH, "dateforms", static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit skips the exit handlers and buffered output copied
        // from the test by fork.
        _exit(127);
    }

    in_ = input[1];
    out_fd_ = output[0];
    err_fd_ = error[0];
    // While the parent held a write end of the output pipes, reading them would never report the
    // end, and pump would run to its deadline.
    for (const int end : {input[0], output[1], error[1]}) {
        if (end >= 0) {
            close(end);
        }
    }
    if (in_ >= 0) {
        // POLLOUT promises only some room, so a blocking write of a long text could hang while the
        // child waits for its output to be read.
        fcntl(in_, F_SETFL, O_NONBLOCK);
    }
}

Process::~Process() {
    // finish sets pid_ to -1, and kill with -1 would signal every process the test may signal.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (const int end : {in_, out_fd_, err_fd_}) {
        if (end >= 0) {
            close(end);
        }
    }
}

void Process::send(std::string_view text) {
    pending_.append(text);
}

void Process::stopreading() {
    close(out_fd_);
    out_fd_ = -1;
}

void Process::closeinputwhensent() {
    // With nothing queued, 0 equals 0 and the input closes at once, so the child reads end of
    // file.
    if (closeinput_ && in_ >= 0 && sent_ == pending_.size()) {
        close(in_);
        in_ = -1;
    }
}

// Sends queued input and collects output until standard output has reached
// `wantoutput` bytes, both output pipes have ended, or the deadline passes.
bool Process::pump(std::chrono::steady_clock::time_point deadline, std::size_t wantoutput) {
    std::array<char, 1 << 16> buffer{};
    while (outsize_ < wantoutput && (out_fd_ >= 0 || err_fd_ >= 0)) {
        closeinputwhensent();
        std::array<pollfd, 3> watched{};
        nfds_t count = 0;
        // Input is watched only while text is left, since a pipe with room would make poll return
        // at once, over and over.
        const bool sending = in_ >= 0 && sent_ < pending_.size();
        if (sending) {
            watched[count++] = {in_, POLLOUT, 0};
        }
        for (const int end : {out_fd_, err_fd_}) {
            if (end >= 0) {
                watched[count++] = {end, POLLIN, 0};
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast drops fractions: 0.9 ms left becomes 0 and counts as passed.
        if (left.count() <= 0) {
            return false;
        }
        if (poll(watched.data(), count, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            broken("poll");
        }
        for (nfds_t i = 0; i < count; ++i) {
            const pollfd& ready = watched[i];
            // Hang-ups and errors are reported here unasked, so a closed far end also gets through
            // to the write or read below.
            if (ready.revents == 0) {
                continue;
            }
            if (ready.fd == in_) {
                const ssize_t written =
                    write(in_, pending_.data() + sent_, pending_.size() - sent_);
                // Writes may be partial: if 65536 of 200000 bytes go, the next round offers the
                // other 134464.
                if (written > 0) {
                    sent_ += static_cast<std::size_t>(written);
                } else if (errno == EPIPE) {
                    // The child has stopped reading; what it did not take is dropped.
                    sent_ = pending_.size();
                    close(in_);
                    in_ = -1;
                }
                continue;
            }
            const ssize_t got = read(ready.fd, buffer.data(), buffer.size());
            if (got <= 0) {
                close(ready.fd);
                (ready.fd == out_fd_ ? out_fd_ : err_fd_) = -1;
            } else if (ready.fd == out_fd_) {
                outsize_ += static_cast<std::size_t>(got);
                // The count grows either way, so waitforoutput works without the bytes being kept.
                if (!countonly_) {
                    out_.append(buffer.data(), static_cast<std::size_t>(got));
                }
            } else {
                err_.append(buffer.data(), static_cast<std::size_t>(got));
            }
        }
    }
    return outsize_ >= wantoutput;
}

bool Process::waitforoutput(std::size_t size, std::chrono::milliseconds timeout) {
    return pump(std::chrono::steady_clock::now() + timeout, size);
}

long Process::peakmemorykib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // For "VmHWM:  1234 kB", stol skips the blanks and stops at the unit, giving 1234.
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

Outcome Process::finish(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    closeinput_ = true;
    closeinputwhensent();
    Outcome outcome;
    // No output reaches the largest size_t, so pump returns false both at the end of the pipes and
    // at the deadline; a descriptor still open tells that time ran out.
    outcome.timedout =
        !pump(deadline, static_cast<std::size_t>(-1)) && (out_fd_ >= 0 || err_fd_ >= 0);

    int status = 0;
    // A child can close its outputs and keep running, so its exit is awaited separately, within
    // the same deadline.
    while (!outcome.timedout && waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            outcome.timedout = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (outcome.timedout) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    if (WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    outcome.out = std::move(out_);
    outcome.err = std::move(err_);
    return outcome;
}

// If finish throws, the destructor still kills and reaps the child.
Outcome run(std::string_view input, const Streams& streams, std::chrono::milliseconds timeout) {
    Process tool(streams);
    tool.send(input);
    return tool.finish(timeout);
}

}  // namespace tool
