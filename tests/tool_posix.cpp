// The child process on POSIX systems, with only what POSIX, macOS and FreeBSD
// all have, wait4 among them, and /proc on Linux alone.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "build.hpp"
#include "tool.hpp"

namespace tool {
namespace {

// One visitor made of a lambda for each way of connecting a stream.
template <class... Ways>
struct Overloaded : Ways... {
    using Ways::operator()...;
};
template <class... Ways>
Overloaded(Ways...) -> Overloaded<Ways...>;

[[noreturn]] void broken(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// The test's descriptors are not inherited by the tool, which gets only the
// ones it is given.
void closeonexec(int descriptor) {
    if (fcntl(descriptor, F_SETFD, FD_CLOEXEC) != 0) {
        broken("fcntl");
    }
}

void makepipe(std::array<int, 2>& ends) {
    if (pipe(ends.data()) != 0) {
        broken("pipe");
    }
    closeonexec(ends[0]);
    closeonexec(ends[1]);
}

// In the child between fork and exec: only calls that are safe there. A
// stream that cannot be connected as asked ends the child with status 127,
// as a shell does, rather than leaving it on the test's own descriptors.
void connect(int from, int to) {
    if (from < 0 || (from != to && dup2(from, to) != to)) {
        _exit(127);
    }
}

void openas(const char* path, int flags, int to) {
    const int opened = open(path, flags, 0600);
    connect(opened, to);
    if (opened != to) {
        close(opened);
    }
}

void limit(int resource, long long bytes) {
    if (bytes >= 0) {
        const auto value = static_cast<rlim_t>(bytes);
        const rlimit limits{value, value};
        if (setrlimit(resource, &limits) != 0) {
            _exit(127);
        }
    }
}

// A new pseudo-terminal: its controlling side for the test, and the path of
// the side that the tool gets as its terminal.
std::string openterminal(int& controller) {
    controller = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0) {
        broken("pseudo-terminal");
    }
    closeonexec(controller);
    const char* path = ptsname(controller);  // the tests run in one thread
    if (path == nullptr) {
        broken("ptsname");
    }
    return path;
}

#ifdef __linux__
// The high-water mark of the child's resident memory, in KiB, from Linux's
// /proc. It counts the tool alone: the copy of the test that it was forked
// from, before it became the tool, is counted in wait4's figure on Linux.
long peakofliving(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}
#endif

#ifdef __linux__
// The CPU time that a process has taken, from Linux's /proc: its user and
// system times, the 14th and 15th fields, after its name in parentheses,
// which may hold spaces. A zombie's stay readable.
std::chrono::nanoseconds cputimeof(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::istringstream fields(stat.substr(std::min(stat.rfind(')') + 1, stat.size())));
    std::string skipped;
    for (int field = 3; field < 14; ++field) {
        fields >> skipped;
    }
    long long user = 0;
    long long system = 0;
    fields >> user >> system;
    return std::chrono::nanoseconds((user + system) * 1'000'000'000LL / sysconf(_SC_CLK_TCK));
}
#endif

// DATEFORMS_TEST_PROGRAM, when the environment sets it.
const char* namedprogram() {
    const char* named = std::getenv("DATEFORMS_TEST_PROGRAM");
    return named != nullptr && *named != '\0' ? named : nullptr;
}

}  // namespace

std::string program() {
    const char* named = namedprogram();
    return named != nullptr ? std::string(named) : std::string(build::dateforms);
}

bool programbuiltelsewhere() {
    return build::builtelsewhere || namedprogram() != nullptr;
}

Process::Process(const Streams& streams)
    : terminal_(is<Terminal>(streams.input) || is<Terminal>(streams.output)) {
    // A child that stops reading must not take the test down with it.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        broken("signal");
    }

    std::array<int, 2> input{-1, -1};
    std::array<int, 2> output{-1, -1};
    std::array<int, 2> error{-1, -1};
    int controller = -1;
    std::string terminalpath;
    if (terminal_) {
        terminalpath = openterminal(controller);
    }
    if (is<Pipe>(streams.input)) {
        makepipe(input);
    }
    if (is<Pipe>(streams.output)) {
        makepipe(output);
    }
    makepipe(error);

    // Everything the child needs is made before the fork. A WASI program
    // is started under its emulator, which holds it to the memory limit.
    std::vector<std::string> command = streams.wrapper;
    const bool wasiprogram = build::wasi && streams.program.empty();
    if (wasiprogram) {
        command.insert(command.end(), build::emulator.begin(), build::emulator.end());
        if (streams.memorylimit >= 0) {
            command.push_back("--memory=" + std::to_string(streams.memorylimit));
        }
    }
    command.emplace_back(streams.program.empty() ? program() : streams.program);
    std::vector<char*> arguments;
    arguments.reserve(command.size() + 1);
    for (std::string& argument : command) {
        arguments.push_back(argument.data());
    }
    arguments.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) {
        broken("fork");
    }
    if (pid_ == 0) {
        // The tool gets the default action for a reader that has gone, and a
        // write past the file size limit fails instead of ending it.
        static_cast<void>(std::signal(SIGPIPE, SIG_DFL));
        static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
        limit(RLIMIT_FSIZE, streams.filesizelimit);
        limit(RLIMIT_AS, wasiprogram ? -1 : streams.memorylimit);
        limit(RLIMIT_DATA, wasiprogram ? -1 : streams.datalimit);
        if (terminal_) {
            // A session of its own, with the terminal as its controlling one,
            // on standard input until that is connected otherwise.
            if (setsid() < 0) {
                _exit(127);
            }
            openas(terminalpath.c_str(), O_RDWR, 0);
            if (ioctl(0, TIOCSCTTY, 0) != 0) {
                _exit(127);
            }
        }
        // Standard output first, while standard input is still the terminal.
        std::visit(Overloaded{
                       [&](const Pipe&) { connect(output[1], 1); },
                       [](const File& file) {
                           openas(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 1);
                       },
                       [](const Closed&) { close(1); },
                       [](const Socket& socket) { connect(socket.descriptor, 1); },
                       [](const Terminal&) { connect(0, 1); },
                   },
                   streams.output);
        std::visit(Overloaded{
                       [&](const Pipe&) { connect(input[0], 0); },
                       [](const File& file) { openas(file.path.c_str(), O_RDONLY, 0); },
                       [](const Closed&) { close(0); },
                       [](const Socket& socket) { connect(socket.descriptor, 0); },
                       [](const Terminal&) {},
                   },
                   streams.input);
        connect(error[1], 2);
        execv(arguments[0], arguments.data());
        _exit(127);
    }

    in_ = input[1];
    out_fd_ = output[0];
    err_fd_ = error[0];
    for (const int end : {input[0], output[1], error[1]}) {
        if (end >= 0) {
            close(end);
        }
    }
    if (controller >= 0) {
        // Keys are typed on one descriptor of the terminal and the screen is
        // read from another, so that each can be closed on its own.
        in_ = controller;
        screen_fd_ = fcntl(controller, F_DUPFD_CLOEXEC, 0);
    }
    if (in_ >= 0) {
        fcntl(in_, F_SETFL, O_NONBLOCK);
    }
}

Process::~Process() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (const int end : {in_, out_fd_, err_fd_, screen_fd_}) {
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
    if (closeinput_ && in_ >= 0 && sent_ == pending_.size()) {
        close(in_);
        in_ = -1;
    }
}

std::chrono::nanoseconds Process::cputime() const {
#ifdef __linux__
    return cputimeof(pid_);
#else
    return {};
#endif
}

// Sends queued input and collects output until `done` says so, every output
// has ended, or the child stalls. Returns whether `done` was reached.
bool Process::pump(Stallwatch& watch, const std::function<bool()>& done) {
    std::array<char, 1 << 16> buffer{};
    while (!done() && (out_fd_ >= 0 || err_fd_ >= 0 || screen_fd_ >= 0)) {
        closeinputwhensent();
        std::array<pollfd, 4> watched{};
        nfds_t count = 0;
        const bool sending = in_ >= 0 && sent_ < pending_.size();
        if (sending) {
            watched[count++] = {in_, POLLOUT, 0};
        }
        for (const int end : {out_fd_, err_fd_, screen_fd_}) {
            if (end >= 0) {
                watched[count++] = {end, POLLIN, 0};
            }
        }
        // `done` may hang on more than these descriptors: it is asked again
        // every few milliseconds.
        const auto left = watch.left();
        if (left.count() == 0) {
            return false;
        }
        const auto wait = std::min<long long>(left.count(), 10);
        if (poll(watched.data(), count, static_cast<int>(wait)) < 0 && errno != EINTR) {
            broken("poll");
        }
        for (nfds_t i = 0; i < count; ++i) {
            const pollfd& ready = watched[i];
            if (ready.revents == 0) {
                continue;
            }
            if (ready.fd == in_) {
                const ssize_t written =
                    write(in_, pending_.data() + sent_, pending_.size() - sent_);
                if (written > 0) {
                    sent_ += static_cast<std::size_t>(written);
                    watch.moved();
                } else if (errno == EPIPE) {
                    // The child has stopped reading; what it did not take is dropped.
                    sent_ = pending_.size();
                    close(in_);
                    in_ = -1;
                }
                continue;
            }
            // A terminal whose other side has closed reads as an error, a
            // pipe as its end: either way that output is over.
            const ssize_t got = read(ready.fd, buffer.data(), buffer.size());
            if (got <= 0) {
                close(ready.fd);
                for (int* end : {&out_fd_, &err_fd_, &screen_fd_}) {
                    if (*end == ready.fd) {
                        *end = -1;
                    }
                }
                continue;
            }
            watch.moved();
            const std::string_view text(buffer.data(), static_cast<std::size_t>(got));
            if (ready.fd == out_fd_) {
                outsize_ += text.size();
                if (reader_) {
                    reader_(text);
                } else if (!countonly_) {
                    out_.append(text);
                }
            } else {
                (ready.fd == err_fd_ ? err_ : screen_).append(text);
            }
        }
    }
    return done();
}

bool Process::waitfor(const std::function<bool()>& done, std::chrono::milliseconds stretch) {
    Stallwatch stallwatch = watch(stretch);
    return pump(stallwatch, done);
}

bool Process::waitforoutput(std::size_t size, std::chrono::milliseconds stretch) {
    return waitfor([&] { return outsize_ >= size; }, stretch);
}

bool Process::waitforscreen(std::size_t size, std::chrono::milliseconds stretch) {
    return waitfor([&] { return screen_.size() >= size; }, stretch);
}

Outcome Process::finish(std::chrono::milliseconds stretch) {
    Stallwatch stallwatch = watch(stretch);
    Outcome outcome;
#ifdef __linux__
    outcome.peakmemorykib = peakofliving(pid_);
#endif
    closeinput_ = !terminal_;
    closeinputwhensent();
    outcome.timedout = !pump(stallwatch, [] { return false; }) &&
                       (out_fd_ >= 0 || err_fd_ >= 0 || screen_fd_ >= 0);

    int status = 0;
    rusage usage{};
    while (!outcome.timedout && wait4(pid_, &status, WNOHANG, &usage) == 0) {
        if (stallwatch.left().count() == 0) {
            outcome.timedout = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (outcome.timedout) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    } else {
#if defined(__APPLE__)
        outcome.peakmemorykib = usage.ru_maxrss / 1024;  // macOS counts bytes
#elif !defined(__linux__)
        outcome.peakmemorykib = usage.ru_maxrss;
#endif
    }
    pid_ = -1;
    if (WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    outcome.out = std::move(out_);
    outcome.err = std::move(err_);
    outcome.screen = std::move(screen_);
    return outcome;
}

int processid() {
    return static_cast<int>(getpid());
}

}  // namespace tool
