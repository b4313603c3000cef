// dateforms: reads dates typed as month/day/year and writes each one back in
// three forms (European, American and full). Every word is handled as plain
// text: nothing is converted to a number or checked, so any input is
// rewritten by the same rules.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

// The few calls beyond the standard library, for Windows (in the names that
// MinGW-w64 and MSVC share) and for POSIX systems.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

[[noreturn]] void stop(std::string_view line);

#ifdef _WIN32

// A console is what the C runtime calls a terminal: a character device. The
// only other such devices are NUL, which gives no input and keeps no output,
// so that taking it for a console changes nothing, and serial lines, which
// are terminals here as on any other system.
bool isterminal(int descriptor) {
    return _isatty(descriptor) != 0;
}

// A line end is one LF, as everywhere (on standard error too), and every
// byte of a word reaches the word rules unchanged (a CR is white space, a
// Ctrl-Z a character). Only a console keeps its text mode for input, in which
// Ctrl-Z then Enter ends the input.
void usebinarystreams() {
    static_cast<void>(_setmode(1, _O_BINARY));
    static_cast<void>(_setmode(2, _O_BINARY));
    if (!isterminal(0)) {
        static_cast<void>(_setmode(0, _O_BINARY));
    }
}

void writeerrorline(std::string_view line) {
    static_cast<void>(_write(2, line.data(), static_cast<unsigned int>(line.size())));
}

// Memory that runs out reaches main as bad_alloc.
void stopwhenmemoryrunsout() {}

// Windows reports a write to a pipe whose reader has gone as "the pipe is
// being closed" or "no process is on the other end of the pipe"
// (ERROR_NO_DATA, ERROR_PIPE_NOT_CONNECTED), which the C runtime turns into
// EINVAL. It is a broken pipe, and is reported as one, as on other systems.
int writefailure() {
    constexpr unsigned long pipebeingclosed = 232;
    constexpr unsigned long pipenotconnected = 233;
    const bool readergone = _doserrno == pipebeingclosed || _doserrno == pipenotconnected;
    return errno == EINVAL && readergone ? EPIPE : errno;
}

// The system's reason for `error`, written into the caller's `text`.
const char* describe(int error, std::array<char, 128>& text) {
    if (strerror_s(text.data(), text.size(), error) != 0) {
        text[0] = '\0';
    }
    return text.data();
}

#else

bool isterminal(int descriptor) {
    return isatty(descriptor) != 0;
}

void usebinarystreams() {}

#ifdef __wasi__
// WASI's C++ library is built without exceptions: there memory that runs out
// would end the program with a line of the library's own and a trap instead
// of reaching main as bad_alloc. The tool stops as it does elsewhere, with
// its own line and status 1, from the handler of a failed allocation.
void stopwhenmemoryrunsout() {
    std::set_new_handler([] { stop("dateforms: out of memory\n"); });
}
#else
void stopwhenmemoryrunsout() {}
#endif

void writeerrorline(std::string_view line) {
    // Should this write fail too, nothing is left to tell; the status still
    // says that the tool failed. (A cast to void would not quiet the warning
    // that fortified builds give for an unused result.)
    [[maybe_unused]] const auto written = write(STDERR_FILENO, line.data(), line.size());
}

int writefailure() {
    return errno;
}

const char* describe(int error, [[maybe_unused]] std::array<char, 128>& text) {
    return std::strerror(error);
}

#endif

// Ends the program with status 1 after writing one line to standard error in
// a single write call, so that it cannot interleave with other programs'
// lines. It leaves at once: standard output gets nothing more, not even the
// flush at exit, which would only send the failed bytes again.
[[noreturn]] void stop(std::string_view line) {
    writeerrorline(line);
    std::_Exit(1);
}

#ifdef __GLIBCXX__
// libstdc++ ends the program here when it cannot throw: it needs memory for
// each exception it throws, and when memory runs out before it made its
// reserve for that at start-up, it cannot even throw bad_alloc. No exception
// is then active, and nothing else of the tool's comes here without one.
// That is memory that ran out, and is reported as such; anything else ends
// the program as it would have, through libstdc++'s own handler. (libc++abi
// and Microsoft's runtime throw bad_alloc from room of their own.)
[[noreturn]] void onterminate() {
    if (!std::current_exception()) {
        stop("dateforms: out of memory\n");
    }
    __gnu_cxx::__verbose_terminate_handler();
    std::abort();
}
#endif

// Stops on a failed read or write of the standard streams, with the system's
// reason for it. The line is made in place, as memory may be what ran out.
[[noreturn]] void fail(const char* what, int error) {
    std::array<char, 128> reasontext{};
    const char* reason = describe(error, reasontext);
    std::array<char, 256> line{};
    const int length =
        std::snprintf(line.data(), line.size(), "dateforms: %s error: %s\n", what, reason);
    // A reason too long for the line would be cut short; the system's are far shorter.
    stop({line.data(), std::min(static_cast<std::size_t>(std::max(length, 0)), line.size() - 1)});
}

// Pieces go straight to the buffer of standard output. That skips the checks
// that every << makes on the stream (with several pieces to a line they are
// a large share of the tool's own work), and it lets each write that fails be
// caught where it happens.
void put(std::string_view piece) {
    const auto size = static_cast<std::streamsize>(piece.size());
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): the size goes with it.
    if (std::cout.rdbuf()->sputn(piece.data(), size) != size) {
        fail("write", writefailure());
    }
}

void put(char piece) {
    if (std::cout.rdbuf()->sputc(piece) == std::char_traits<char>::eof()) {
        fail("write", writefailure());
    }
}

// Writes what `source` holds from its read position on, without a copy of it.
void put(std::streambuf& source) {
    const auto written =
        std::copy(std::istreambuf_iterator<char>(&source), std::istreambuf_iterator<char>(),
                  std::ostreambuf_iterator<char>(std::cout.rdbuf()));
    if (written.failed()) {
        fail("write", writefailure());
    }
}

// Sends what is buffered to the reader now, so that a program on the other
// end of a pipe sees each answer before it has to send the next word.
void flushoutput() {
    if (std::cout.rdbuf()->pubsync() != 0) {
        fail("write", writefailure());
    }
}

void endline() {
    put('\n');
    flushoutput();
}

// The system's reason for a failed read that the library reported as an
// exception. Its error code holds the reason where it has one, as errno may
// have changed while the exception went on its way: any allocation may set
// it, such as that of the exception itself. Where it has none, errno is all
// there is. On libstdc++'s old string ABI the code is always 0, and the
// reason is the system's text for it at the end of the exception's message,
// after ": " (errno is left for a message without one).
int readerror(const std::ios_base::failure& failure) {
#if defined(__GLIBCXX__) && !_GLIBCXX_USE_CXX11_ABI
    const int lasterror = errno;
    const std::string_view message = failure.what();
    // The C library's codes are small numbers.
    constexpr int errorcodes = 256;
    for (int error = 1; error < errorcodes; ++error) {
        std::array<char, 128> reasontext{};
        const std::string_view reason = describe(error, reasontext);
        if (!reason.empty() && message.ends_with(reason) &&
            message.substr(0, message.size() - reason.size()).ends_with(": ")) {
            return error;
        }
    }
    return lasterror;
#else
    const std::error_condition condition = failure.code().default_error_condition();
    const bool fromsystem =
        condition.category() == std::generic_category() && condition.value() != 0;
    return fromsystem ? condition.value() : errno;
#endif
}

}  // namespace

#ifdef __wasi__
// The web page runs the program through Binaryen's Asyncify: a read that
// waits for a typed line unwinds the program's stack into memory, from which
// the page rewinds it when the line comes. That memory is this room of the
// program's own, which the allocator never hands out, however much it takes
// (a wait takes some 300 bytes of it). The module exports the address of the
// two words that Asyncify reads (cmake/web.cmake): where the next saved frame
// goes and where the room ends.
namespace {
std::array<std::byte, 4096> unwound{};
}  // namespace
extern "C" constinit std::array<std::byte*, 2> dateforms_asyncify_data{
    unwound.data(), unwound.data() + unwound.size()};
#endif

std::string readoriginaldate() {
    put("Enter a date (eg. 6/11/08, type 'quit' to exit): ");
    // Flushed here rather than left to the tie between the two streams, so
    // that a failed write is noticed before the program waits for input.
    flushoutput();
    std::string date;
    std::cin >> date;
    // A failed read ends the word just as the end of the input does. Where the
    // standard library reads through C's standard input (libc++ and MSVC's
    // do), the failure is kept in that stream's error flag; elsewhere it
    // reaches main as an exception.
    if (std::cin.eof() && std::ferror(stdin) != 0) {
        fail("read", errno);
    }
    return date;
}

void breakoriginaldate(std::string date, std::string& month, std::string& day, std::string& year) {
    // Where the library can, the stream takes the text over instead of
    // copying it: a word can be of any length.
    std::stringstream stream(std::move(date));
    // A field that cannot be stored for want of memory must stop the program;
    // the stream would otherwise keep that failure to itself.
    stream.exceptions(std::ios::badbit);
    // A field that the text has run out for is left as the caller gave it.
    std::getline(stream, month, '/');
    std::getline(stream, day, '/');
    std::getline(stream, year, '/');

    // The text as entered is read again from the stream's start.
    stream.rdbuf()->pubseekpos(0, std::ios::in);
    put(*stream.rdbuf());
    put(" is the original date");
    endline();

    put(month);
    put(" is the month ");
    put(day);
    put(" is the day ");
    put(year);
    put(" is the year");
    endline();
}

// Takes its inputs by value to own them; the caller moves them in.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void printdate3ways(std::string month, std::string day, std::string year) {
    put(day);
    put('-');
    put(month);
    put('-');
    put(year);
    put(" is the European way of printing");
    endline();

    // The month is matched as text, so 06 or 13 has no name.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> monthnames{{
        {"1", "January"},
        {"2", "February"},
        {"3", "March"},
        {"4", "April"},
        {"5", "May"},
        {"6", "June"},
        {"7", "July"},
        {"8", "August"},
        {"9", "September"},
        {"10", "October"},
        {"11", "November"},
        {"12", "December"},
    }};
    for (const auto& [key, name] : monthnames) {
        if (month == key) {
            put(name);
            break;
        }
    }
    put(' ');
    put(day);
    put(", 20");
    put(year);
    put(" is the American way of printing");
    endline();

    if (day.size() == 1) {
        put('0');
    }
    put(day);
    put('-');
    if (month.size() == 1) {
        put('0');
    }
    put(month);
    put('-');
    put("20");
    put(year);
    put(" is the full way of printing");
    endline();
}

int main() {
    // First, so that they hold from the first allocation on.
#ifdef __GLIBCXX__
    std::set_terminate(onterminate);
#endif
    stopwhenmemoryrunsout();
    try {
        usebinarystreams();
        // The streams keep buffers of their own instead of going through C's
        // standard I/O a character at a time (where the library allows it).
        std::ios::sync_with_stdio(false);
        // A word that cannot be stored, or a read that fails, throws rather
        // than being taken for the end of the input.
        std::cin.exceptions(std::ios::badbit);

        while (true) {
            std::string date = readoriginaldate();
            if (date == "quit") {
                return 0;
            }
            // No word could be read: the input has ended, which ends the
            // program as quit does. At a terminal the last prompt gets its
            // line end, so that what comes next starts on a line of its own.
            if (std::cin.fail()) {
                if (isterminal(1)) {
                    endline();
                }
                return 0;
            }
            // A word that the end of the input cut short was typed at the
            // terminal without a line end, so it stands on the prompt's line:
            // its report starts on a line of its own.
            if (std::cin.eof() && isterminal(0) && isterminal(1)) {
                endline();
            }
            std::string month;
            std::string day;
            std::string year;
            // The loop has no further use for its strings, so they are moved
            // rather than copied: each operation still owns its own inputs.
            breakoriginaldate(std::move(date), month, day, year);
            printdate3ways(std::move(month), std::move(day), std::move(year));
        }
    } catch (const std::bad_alloc&) {
        // Nothing of the entry's report has been written: its word is read
        // and cut before anything of it is written.
        stop("dateforms: out of memory\n");
    } catch (const std::ios_base::failure& failure) {
        // Only standard input throws this, on a failed read; output failures
        // are caught where they happen.
        fail("read", readerror(failure));
    }
}
