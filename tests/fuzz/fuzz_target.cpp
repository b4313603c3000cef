// The fuzz target: libFuzzer's bytes are the standard input of the tool's own
// code, src/main.cpp compiled into this program with its main renamed
// dateforms_main. Each input runs once or twice, and each run is held to the
// model of the rules (model.hpp):
// - in this process, where libFuzzer sees the code that ran, with std::cin
//   and std::cout on memory: the output is the model's, the status 0, and a
//   flush ends at each end of a prompt or a line, and nowhere else (as each
//   write call of the real program does, which the strace test holds it to);
// - for one input in 16, also in a child of this process, on the real
//   standard streams (files for input and output, a pipe for errors), with
//   an output file that fills up at a size that the input chooses: the
//   output is the model's up to that byte and nothing after it, and the
//   status and the one line on standard error say why it stopped.
// The bounds that libFuzzer holds each input to are given here
// (LLVMFuzzerInitialize), so that every run has them.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "model.hpp"

int dateforms_main();

namespace {

// The time that an input may take, in seconds, and the largest input that
// libFuzzer makes: words of well over 64 KiB, in a tenth of a second or so.
constexpr std::array<std::string_view, 2> bounds = {"-timeout=5", "-max_len=131072"};

// Whether the tool's code runs on the streams in memory now.
bool inmemory = false;
// The library's own buffers of the standard streams, for the child.
std::streambuf* standardinput = nullptr;
std::streambuf* standardoutput = nullptr;
// Files in memory for the child's standard input and output. Its standard
// error is a pipe, which the limit on the size of files leaves alone.
int inputfile = -1;
int outputfile = -1;

// Standard output in memory, which notes where each flush ends: at the end of
// what has been written, if anything has since the flush before.
class FlushedOutput : public std::stringbuf {
public:
    FlushedOutput() : std::stringbuf(std::ios::out) {}
    [[nodiscard]] std::string_view written() const {
        return {pbase(), static_cast<std::size_t>(pptr() - pbase())};
    }
    [[nodiscard]] const std::vector<std::size_t>& flushes() const { return flushes_; }

protected:
    int sync() override {
        const std::size_t at = written().size();
        if (at != (flushes_.empty() ? 0 : flushes_.back())) {
            flushes_.push_back(at);
        }
        return 0;
    }

private:
    std::vector<std::size_t> flushes_;
};

// Bytes as a C string literal, to be copied from a report.
std::string escaped(std::string_view bytes) {
    std::string text = "\"";
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (byte == '"' || byte == '\\') {
            text += '\\';
            text += byte;
        } else if (code >= 0x20 && code < 0x7f) {
            text += byte;
        } else {
            std::array<char, 5> octal{};
            static_cast<void>(std::snprintf(octal.data(), octal.size(), "\\%03o", code));
            text += octal.data();
        }
    }
    return text + "\"";
}

// Ends the run as a crash, which libFuzzer reports with the input and keeps.
[[noreturn]] void fault(std::string_view input, const std::string& what) {
    const std::string shown = escaped(input.substr(0, 4096));
    static_cast<void>(
        std::fprintf(stderr, "\n== dateforms: %s\n== for the input of %zu bytes %s%s\n",
                     what.c_str(), input.size(), shown.c_str(), input.size() > 4096 ? "..." : ""));
    std::abort();
}

// Where `got` leaves `expected`, shown around that place.
std::string difference(std::string_view got, std::string_view expected) {
    const auto place = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    const auto at = static_cast<std::size_t>(place.first - got.begin());
    const std::size_t from = at < 40 ? 0 : at - 40;
    return "the output (" + std::to_string(got.size()) + " bytes) differs from the model's (" +
           std::to_string(expected.size()) + " bytes) at byte " + std::to_string(at) +
           ":\n   got " + escaped(got.substr(from, 80)) + "\n   not " +
           escaped(expected.substr(from, 80));
}

// The first end of a prompt or a line in `output` without a flush, or the
// first flush elsewhere.
std::string misflushed(std::string_view output, const std::vector<std::size_t>& flushes,
                       const std::vector<std::size_t>& ends) {
    const auto place = std::mismatch(flushes.begin(), flushes.end(), ends.begin(), ends.end());
    const bool missing = place.second != ends.end() &&
                         (place.first == flushes.end() || *place.second < *place.first);
    const std::size_t at = missing ? *place.second : *place.first;
    const std::size_t from = at < 40 ? 0 : at - 40;
    return (missing ? "no flush at the end of a prompt or a line, at byte "
                    : "a flush inside a line, at byte ") +
           std::to_string(at) + ", after " + escaped(output.substr(from, at - from));
}

// All that a file holds, or that a pipe brings until its end.
std::string contents(int file) {
    std::string text;
    std::array<char, 1 << 16> buffer{};
    if (lseek(file, 0, SEEK_SET) < 0 && errno != ESPIPE) {
        return text;
    }
    for (;;) {
        const ssize_t got = read(file, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return text;
        }
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

[[noreturn]] void broken(const char* what) {
    std::perror(what);
    std::abort();
}

// Puts std::cin and std::cout on `in` and `out`, in the state in which a
// program starts.
void redirect(std::streambuf* in, std::streambuf* out) {
    std::cin.exceptions(std::ios::goodbit);
    std::cout.exceptions(std::ios::goodbit);
    std::cin.rdbuf(in);
    std::cout.rdbuf(out);
}

void runinmemory(std::string_view input, const std::string& expected,
                 const std::vector<std::size_t>& ends) {
    std::stringbuf in{std::string(input), std::ios::in};
    FlushedOutput out;
    redirect(&in, &out);
    inmemory = true;
    const int status = dateforms_main();
    inmemory = false;
    redirect(standardinput, standardoutput);
    if (status != 0) {
        fault(input, "status " + std::to_string(status) + ", not 0");
    }
    if (out.written() != expected) {
        fault(input, difference(out.written(), expected));
    }
    if (out.flushes() != ends) {
        fault(input, misflushed(out.written(), out.flushes(), ends));
    }
}

void runinchild(std::string_view input, const std::string& expected) {
    const std::size_t room = model::outputroom(input, expected.size());
    std::array<int, 2> error{};
    if (ftruncate(inputfile, 0) != 0 || ftruncate(outputfile, 0) != 0 ||
        pwrite(inputfile, input.data(), input.size(), 0) != static_cast<ssize_t>(input.size()) ||
        lseek(inputfile, 0, SEEK_SET) != 0 || lseek(outputfile, 0, SEEK_SET) != 0 ||
        pipe(error.data()) != 0) {
        broken("the child's files");
    }
    const pid_t child = fork();
    if (child < 0) {
        broken("fork");
    }
    if (child == 0) {
        // A write past the size fails instead of ending the child.
        const auto size = static_cast<rlim_t>(room);
        const rlimit limit{size, size};
        if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0 ||
            dup2(inputfile, 0) != 0 || dup2(outputfile, 1) != 1 || dup2(error[1], 2) != 2) {
            _exit(125);
        }
        close(error[0]);
        close(error[1]);
        redirect(standardinput, standardoutput);
        // The tool flushes each line itself, so nothing is left for exit's
        // flush, and libFuzzer takes an exit of its fuzz target for a crash.
        _exit(dateforms_main());
    }
    close(error[1]);
    const std::string err = contents(error[0]);
    close(error[0]);
    int status = 0;
    // libFuzzer's alarm, which checks each input's time, may come meanwhile.
    pid_t waited = -1;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child) {
        broken("waitpid");
    }
    const std::string out = contents(outputfile);
    const bool fits = expected.size() <= room;
    const std::string what = "with room for " + std::to_string(room) + " bytes of output: ";
    if (!WIFEXITED(status)) {
        fault(input, what + "ended by signal " + std::to_string(WTERMSIG(status)) +
                         ", with on standard error " + escaped(err));
    }
    if (WEXITSTATUS(status) != (fits ? 0 : 1)) {
        fault(input, what + "status " + std::to_string(WEXITSTATUS(status)) + ", with " +
                         escaped(err) + " on standard error");
    }
    const std::string_view written = std::string_view(expected).substr(0, room);
    if (out != written) {
        fault(input, what + difference(out, written));
    }
    const std::string_view line = fits ? "" : "dateforms: write error: File too large\n";
    if (err != line) {
        fault(input, what + "standard error holds " + escaped(err) + ", not " + escaped(line));
    }
}

}  // namespace

// The tool's own calls of _Exit come here: the build renames them in the
// tool's object file, and leaves libFuzzer's alone, so that a timeout or
// memory that runs out is reported as what it is. The tool ends itself only
// when something fails, which an output in memory never does: a call from
// its run in memory is a fault, reported as a crash with its input. The
// child's call ends the child.
extern "C" [[noreturn]] void dateforms_Exit(int status) {
    if (!inmemory) {
        std::_Exit(status);
    }
    inmemory = false;
    static_cast<void>(
        std::fprintf(stderr, "\n== dateforms: the tool ended itself, with status %d\n", status));
    std::abort();
}

// AddressSanitizer keeps freed memory from use for a while, 256 MiB of it by
// default, which each fork of the child copies: a smaller quarantine makes
// the runs in a child about twice as quick.
extern "C" const char* __asan_default_options() {  // NOLINT(*-reserved-identifier,cert-dcl*)
    return "quarantine_size_mb=4";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // libFuzzer reads its flags after this call: the bounds go first, so that
    // the same flags given on the command line, which come after, win.
    static std::vector<std::string> flags(bounds.begin(), bounds.end());
    static std::vector<char*> arguments{(*argv)[0]};
    std::string shown;
    for (std::string& flag : flags) {
        arguments.push_back(flag.data());
        shown += " " + flag;
    }
    arguments.insert(arguments.end(), *argv + 1, *argv + *argc);
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size() - 1);
    *argv = arguments.data();
    static_cast<void>(
        std::fprintf(stderr, "== dateforms: each input within the bounds%s\n", shown.c_str()));
    // The tool's first call of sync_with_stdio(false) gives the standard
    // streams new buffers of the library's own; made here first, it leaves
    // the buffers that each run gives them alone.
    std::ios::sync_with_stdio(false);
    standardinput = std::cin.rdbuf();
    standardoutput = std::cout.rdbuf();
    // Neither standard stream is a terminal, so that the tool adds no line
    // ends of a terminal's.
    const int nothing = open("/dev/null", O_RDWR);
    if (nothing < 0 || dup2(nothing, 0) != 0 || dup2(nothing, 1) != 1) {
        broken("/dev/null");
    }
    close(nothing);
    inputfile = memfd_create("input", 0);
    outputfile = memfd_create("output", 0);
    if (inputfile < 0 || outputfile < 0) {
        broken("memfd_create");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::size_t> ends;
    const std::string expected = model::output(input, &ends);
    runinmemory(input, expected, ends);
    // A child takes many times longer than a run in memory (fork copies
    // this process), so one input in 16 runs in one, chosen by its bytes.
    if (model::outputroom(input, 15) == 0) {
        runinchild(input, expected);
    }
    return 0;
}
