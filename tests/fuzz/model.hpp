// What dateforms writes for any input, worked out from its rules on bytes
// alone, for the fuzz target and for the replay of its corpus. It knows
// nothing of the tool's code: it is the manual page's rules, written again as
// plainly as they read. Neither standard stream is a terminal here; at a
// terminal the tool adds the line ends that terminal_test.cpp checks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace model {

inline constexpr std::string_view prompt = "Enter a date (eg. 6/11/08, type 'quit' to exit): ";

inline bool iswhitespace(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
           byte == '\r';
}

// The whole of standard output for `input`. The tool ends with status 0
// after it, on quit or at the end of the input, whichever comes first. If
// `ends` is given, it gets where each prompt and each line of the output
// ends: the tool flushes its output there, and only there.
inline std::string output(std::string_view input, std::vector<std::size_t>* ends = nullptr) {
    static constexpr std::array<std::string_view, 12> names = {
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    std::string out;
    const auto end = [&out, ends] {
        if (ends != nullptr) {
            ends->push_back(out.size());
        }
    };
    std::size_t at = 0;
    while (true) {
        out += prompt;
        end();
        while (at < input.size() && iswhitespace(input[at])) {
            ++at;
        }
        const std::size_t start = at;
        while (at < input.size() && !iswhitespace(input[at])) {
            ++at;
        }
        const std::string_view word = input.substr(start, at - start);
        if (word.empty() || word == "quit") {
            return out;
        }
        // Month, day and year: up to the first, second and third slash.
        std::array<std::string_view, 3> fields{};
        std::size_t from = 0;
        for (std::string_view& field : fields) {
            if (from > word.size()) {
                break;
            }
            const std::size_t slash = word.find('/', from);
            field = word.substr(from, slash == std::string_view::npos ? slash : slash - from);
            from = slash == std::string_view::npos ? word.size() + 1 : slash + 1;
        }
        const auto [month, day, year] = fields;
        std::string_view name;
        for (std::size_t number = 1; number <= names.size(); ++number) {
            if (month == std::to_string(number)) {
                name = names[number - 1];
            }
        }
        const auto padded = [](std::string_view field) {
            std::string text(field.size() == 1 ? "0" : "");
            return text.append(field);
        };
        const auto line = [&out, &end](const std::string& text) {
            out += text + "\n";
            end();
        };
        line(std::string(word) + " is the original date");
        line(std::string(month) + " is the month " + std::string(day) + " is the day " +
             std::string(year) + " is the year");
        line(std::string(day) + "-" + std::string(month) + "-" + std::string(year) +
             " is the European way of printing");
        line(std::string(name) + " " + std::string(day) + ", 20" + std::string(year) +
             " is the American way of printing");
        line(padded(day) + "-" + padded(month) + "-20" + std::string(year) +
             " is the full way of printing");
    }
}

// A size for an output that fills up, from 0 to the whole of `output`,
// chosen from the bytes of the input (FNV-1a), so that each input always
// meets the same one. If the output is longer, the tool writes exactly that
// many bytes, then "dateforms: write error: File too large", and ends with
// status 1.
inline std::size_t outputroom(std::string_view input, std::size_t output) {
    std::uint64_t hash = 14695981039346656037U;
    for (const char byte : input) {
        hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211U;
    }
    return static_cast<std::size_t>(hash % (output + 1));
}

}  // namespace model
