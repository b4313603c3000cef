// The child process on Windows. Its standard streams are pipes whose test
// ends are asynchronous, so that one thread can send input and collect both
// outputs at once, as poll() does on POSIX systems.
#include <windows.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "build.hpp"
#include "tool.hpp"

namespace tool {
namespace {

// Reads the calling thread's last error, so it must be called straight after the failed call,
// before another system call can replace that code.
[[noreturn]] void broken(const char* what) {
    throw std::runtime_error(std::string(what) + " failed: Windows error " +
                             std::to_string(GetLastError()));
}

// The test's end of one pipe, with the one transfer it may have under way.
struct Channel {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    OVERLAPPED transfer{};
    // True from a successful start() until finished() or close(). While it is set, `transfer` and
    // `buffer` belong to the system and must not be touched or reused.
    bool busy = false;
    std::array<char, 1 << 16> buffer{};

    Channel() {
        // A manual-reset event, first unsignalled. ReadFile and WriteFile clear it when a transfer
        // begins, and it stays signalled after completion, so a wait that picks another channel
        // doesn't lose this one's result.
        transfer.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (transfer.hEvent == nullptr) {
            broken("CreateEvent");
        }
    }
    ~Channel() {
        close();
        CloseHandle(transfer.hEvent);
    }
    // The system holds the addresses of `transfer` and `buffer` during a transfer, so a channel
    // must stay where it was built.
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    Channel(Channel&&) = delete;
    Channel& operator=(Channel&&) = delete;

    [[nodiscard]] bool open() const { return pipe != INVALID_HANDLE_VALUE; }

    // A transfer still under way is called off first: the system writes to
    // `transfer` and `buffer` until it is over.
    void close() {
        if (!open()) {
            return;
        }
        if (busy) {
            CancelIoEx(pipe, &transfer);
            DWORD ignored = 0;
            // Cancelling is only a request. Waiting here, with TRUE, makes sure that the system
            // has let go of the buffer before the handle is closed.
            GetOverlappedResult(pipe, &transfer, &ignored, TRUE);
            busy = false;
        }
        CloseHandle(pipe);
        pipe = INVALID_HANDLE_VALUE;
    }

    // Starts a transfer, or returns false if the other end has gone.
    bool start(bool reading, DWORD size) {
        const BOOL done = reading ? ReadFile(pipe, buffer.data(), size, nullptr, &transfer)
                                  : WriteFile(pipe, buffer.data(), size, nullptr, &transfer);
        // ERROR_IO_PENDING is the normal answer for a transfer that goes on in the background. One
        // that completes at once also counts as busy: its event is already signalled, so pump()
        // collects it in the same way.
        if (done == 0 && GetLastError() != ERROR_IO_PENDING) {
            return false;
        }
        busy = true;
        return true;
    }

    // The bytes that the transfer moved, or -1 if the other end has gone.
    long finished() {
        busy = false;
        DWORD moved = 0;
        // Doesn't wait (FALSE), so it is to be called only once the transfer's event is signalled.
        // A result of 0 bytes is not the end of the stream; only failure gives -1.
        if (GetOverlappedResult(pipe, &transfer, &moved, FALSE) == 0) {
            return -1;
        }
        return static_cast<long>(moved);
    }
};

// A new pipe: the test's end goes into `channel`, and the child's end, which
// the child inherits, is returned.
HANDLE makepipe(Channel& channel, bool childreads) {
    // Together with the process id, this counter gives each pipe its own name, such as "-0", "-1"
    // and "-2" at the end for the first three. FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail
    // if the name is already taken.
    static unsigned int made = 0;
    const std::string name = R"(\\.\pipe\dateforms-test-)" + std::to_string(GetCurrentProcessId()) +
                             "-" + std::to_string(made++);
    channel.pipe = CreateNamedPipeA(name.c_str(),
                                    (childreads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) |
                                        FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                    PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                    1 << 16, 1 << 16, 0, nullptr);
    if (!channel.open()) {
        broken("CreateNamedPipe");
    }
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Opened without FILE_FLAG_OVERLAPPED, so the child sees ordinary blocking streams. This open
    // also connects the pipe, so no ConnectNamedPipe is needed. The test's end has no inheritable
    // attributes and so stays out of the child.
    const HANDLE child = CreateFileA(name.c_str(), childreads ? GENERIC_READ : GENERIC_WRITE, 0,
                                     &inherited, OPEN_EXISTING, 0, nullptr);
    if (child == INVALID_HANDLE_VALUE) {
        broken("CreateFile");
    }
    return child;
}

HANDLE openinput(const std::string& path) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherited,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        broken("CreateFile");
    }
    return file;
}

}  // namespace

std::string program() {
    return std::string(build::dateforms);
}

bool programbuiltelsewhere() {
    return build::builtelsewhere;
}

struct Process::Child {
    PROCESS_INFORMATION process{};
    Channel in;
    Channel out;
    Channel err;
};

Process::Process(const Streams& streams) : child_(std::make_unique<Child>()) {
    // A negative limit or an empty string means that the option was not asked for. Anything else
    // that this platform's code can't provide is refused before a handle is opened.
    const bool windows = (is<Pipe>(streams.input) || is<File>(streams.input)) &&
                         is<Pipe>(streams.output) && streams.filesizelimit < 0 &&
                         streams.memorylimit < 0 && streams.datalimit < 0 &&
                         streams.wrapper.empty() && streams.program.empty();
    if (!windows) {
        throw std::invalid_argument("Windows streams are pipes, or a file for standard input");
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    // With a file as input, the `in` channel is never opened, and pump() then passes over it.
    startup.hStdInput = is<File>(streams.input) ? openinput(std::get<File>(streams.input).path)
                                                : makepipe(child_->in, true);
    startup.hStdOutput = makepipe(child_->out, false);
    startup.hStdError = makepipe(child_->err, false);

    const std::string path = program();
    // The quotes keep a path with spaces together as one argument. The string is not const because
    // CreateProcessA takes a writable command line.
    std::string commandline = "\"" + path + "\"";
    const BOOL started = CreateProcessA(path.c_str(), commandline.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &child_->process);
    // The child has its own copies of its ends now; the test keeps none.
    for (const HANDLE end : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        CloseHandle(end);
    }
    if (started == 0) {
        broken("CreateProcess");
    }
    CloseHandle(child_->process.hThread);
}

Process::~Process() {
    // The handle is null once finish() has run. Otherwise the child is stopped here, before the
    // channels are destroyed along with `child_`.
    if (child_->process.hProcess != nullptr) {
        TerminateProcess(child_->process.hProcess, 1);
        WaitForSingleObject(child_->process.hProcess, INFINITE);
        CloseHandle(child_->process.hProcess);
    }
}

void Process::send(std::string_view text) {
    // Only queues the text; pump() does the writing, during waitforoutput() or finish().
    pending_.append(text);
}

void Process::stopreading() {
    // The child's later writes to standard output fail from here on, while pump() goes on
    // collecting standard error.
    child_->out.close();
}

void Process::closeinputwhensent() {
    Channel& in = child_->in;
    // `busy` is checked because close() would cancel a write under way and lose its bytes.
    if (closeinput_ && in.open() && !in.busy && sent_ == pending_.size()) {
        in.close();
    }
}

// Not read here: under wine, where the tests run, the process times of a
// program that waits grow all the same, so only the bytes count as progress.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static): POSIX's reads the child's
std::chrono::nanoseconds Process::cputime() const {
    return {};
}

// Sends queued input and collects output until `done` says so, every output
// has ended, or the child stalls. Returns whether `done` was reached.
bool Process::pump(Stallwatch& watch, const std::function<bool()>& done) {
    Channel& in = child_->in;
    Channel& out = child_->out;
    Channel& err = child_->err;
    while (!done() && (out.open() || err.open())) {
        closeinputwhensent();
        if (in.open() && !in.busy && sent_ < pending_.size()) {
            // The pipe reads from the channel's own buffer, which stays put
            // while more input is queued.
            const std::size_t size = std::min(pending_.size() - sent_, in.buffer.size());
            pending_.copy(in.buffer.data(), size, sent_);
            if (!in.start(false, static_cast<DWORD>(size))) {
                sent_ = pending_.size();  // the child has stopped reading
                in.close();
            }
        }
        for (Channel* reader : {&out, &err}) {
            if (reader->open() && !reader->busy &&
                !reader->start(true, static_cast<DWORD>(reader->buffer.size()))) {
                reader->close();  // that output is over
            }
        }

        std::array<HANDLE, 3> events{};
        std::array<Channel*, 3> channels{};
        DWORD count = 0;
        for (Channel* channel : {&in, &out, &err}) {
            if (channel->open() && channel->busy) {
                channels[count] = channel;
                events[count++] = channel->transfer.hEvent;
            }
        }
        if (count == 0) {
            continue;  // the outputs have just ended
        }
        const auto left = watch.left();
        if (left.count() == 0) {
            return false;
        }
        // `done` may hang on more than these transfers: it is asked again
        // every few milliseconds.
        const DWORD ready = WaitForMultipleObjects(
            count, events.data(), FALSE, static_cast<DWORD>(std::min<long long>(left.count(), 10)));
        if (ready == WAIT_TIMEOUT) {
            continue;
        }
        if (ready >= WAIT_OBJECT_0 + count) {
            broken("WaitForMultipleObjects");
        }
        Channel& channel = *channels[ready - WAIT_OBJECT_0];
        const long moved = channel.finished();
        watch.moved();
        if (&channel == &in) {
            if (moved < 0) {
                sent_ = pending_.size();  // the child has stopped reading
                in.close();
            } else {
                sent_ += static_cast<std::size_t>(moved);
            }
        } else if (moved < 0) {
            channel.close();
        } else {
            const std::string_view text(channel.buffer.data(), static_cast<std::size_t>(moved));
            if (&channel == &out) {
                outsize_ += text.size();
                if (reader_) {
                    reader_(text);
                } else if (!countonly_) {
                    out_.append(text);
                }
            } else {
                err_.append(text);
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

Outcome Process::finish(std::chrono::milliseconds stretch) {
    Stallwatch stallwatch = watch(stretch);
    closeinput_ = true;
    closeinputwhensent();
    Outcome outcome;
    outcome.timedout =
        !pump(stallwatch, [] { return false; }) && (child_->out.open() || child_->err.open());

    const HANDLE process = child_->process.hProcess;
    while (!outcome.timedout && WaitForSingleObject(process, 10) == WAIT_TIMEOUT) {
        outcome.timedout = stallwatch.left().count() == 0;
    }
    if (outcome.timedout) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
    }
    DWORD status = 0;
    if (GetExitCodeProcess(process, &status) == 0) {
        broken("GetExitCodeProcess");
    }
    CloseHandle(process);
    child_->process.hProcess = nullptr;
    outcome.status = static_cast<int>(status);
    outcome.out = std::move(out_);
    outcome.err = std::move(err_);
    return outcome;
}

int processid() {
    return static_cast<int>(GetCurrentProcessId());
}

}  // namespace tool
