// Writes the benchmark's inputs to standard output, the same bytes on every
// machine for the same arguments.
//
//     bench_input dates COUNT SEED   COUNT random dates m/d/yy, one a line, then quit
//     bench_input word MIB           one word of MIB MiB of digits, then quit
#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    const std::string_view kind = argc > 1 ? argv[1] : "";
    std::string out;
    if (kind == "dates" && argc == 4) {
        const unsigned long count = std::strtoul(argv[2], nullptr, 10);
        // The engine's raw numbers are fixed by the standard; distributions are not.
        std::mt19937 random(
            static_cast<std::mt19937::result_type>(std::strtoul(argv[3], nullptr, 10)));
        std::array<char, 16> line{};
        for (unsigned long i = 0; i < count; ++i) {
            const unsigned long month = 1 + random() % 12;
            const unsigned long day = 1 + random() % 31;
            const unsigned long year = random() % 100;
            const int length =
                std::snprintf(line.data(), line.size(), "%lu/%lu/%02lu\n", month, day, year);
            out.append(line.data(), static_cast<std::size_t>(length));
        }
    } else if (kind == "word" && argc == 3) {
        const std::size_t size = std::strtoul(argv[2], nullptr, 10) << 20U;
        out.reserve(size + 8);
        while (out.size() < size) {
            out += "0123456789";
        }
        out.resize(size);
        out += '\n';
    } else {
        static_cast<void>(
            std::fputs("usage: bench_input dates COUNT SEED | bench_input word MIB\n", stderr));
        return 2;
    }
    out += "quit\n";
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0
               ? 0
               : 1;
}
