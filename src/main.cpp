// dateforms: reads dates typed as month/day/year and writes each one back in
// three forms (European, American and full). Every word is handled as plain
// text: nothing is converted to a number or checked, so any input is
// rewritten by the same rules.

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

// Reports a failed read or write of the standard streams and ends the program
// with status 1. It leaves at once, without the usual flush at exit, which
// would only try the failed write again.
[[noreturn]] void fail(const char* what) {
    const int reason = errno;
    std::cerr << "dateforms: " << what << " error: " << std::strerror(reason) << '\n';
    std::_Exit(1);
}

// Pieces go straight to the buffer of standard output. That skips the checks
// that every << makes on the stream (with several pieces to a line they are
// a large share of the tool's own work), and it lets each write that fails be
// caught where it happens.
void put(std::string_view piece) {
    const auto size = static_cast<std::streamsize>(piece.size());
    if (std::cout.rdbuf()->sputn(piece.data(), size) != size) {
        fail("write");
    }
}

void put(char piece) {
    if (std::cout.rdbuf()->sputc(piece) == std::char_traits<char>::eof()) {
        fail("write");
    }
}

// Sends what is buffered to the reader now, so that a program on the other
// end of a pipe sees each answer before it has to send the next word.
void flushoutput() {
    if (std::cout.rdbuf()->pubsync() != 0) {
        fail("write");
    }
}

void endline() {
    put('\n');
    flushoutput();
}

std::string readoriginaldate() {
    put("Enter a date (eg. 6/11/08, type 'quit' to exit): ");
    // Flushed here rather than left to the tie between the two streams, so
    // that a failed write is noticed before the program waits for input.
    flushoutput();
    std::string date;
    std::cin >> date;
    if (std::cin.bad()) {
        fail("read");
    }
    return date;
}

void breakoriginaldate(std::string date, std::string& month, std::string& day, std::string& year) {
    // The stream takes the text over instead of copying it: a word can be of
    // any length, and its lines are echoed from the stream below.
    std::stringstream stream(std::move(date));
    // A field that the text has run out for is left as the caller gave it.
    std::getline(stream, month, '/');
    std::getline(stream, day, '/');
    std::getline(stream, year, '/');

    put(stream.view());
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
    // The streams keep buffers of their own instead of going through C's
    // standard I/O a character at a time.
    std::ios::sync_with_stdio(false);

    while (true) {
        std::string date = readoriginaldate();
        // No word could be read: the input has ended, which ends the program
        // as quit does.
        if (std::cin.fail() || date == "quit") {
            return 0;
        }
        std::string month;
        std::string day;
        std::string year;
        // The loop has no further use for its strings, so they are moved
        // rather than copied: each operation still owns its own inputs.
        breakoriginaldate(std::move(date), month, day, year);
        printdate3ways(std::move(month), std::move(day), std::move(year));
    }
}
