// The floor for the benchmark: replays a captured output of dateforms with
// the same write calls the tool makes (one after each prompt and one after
// each line end) and does nothing else. The prompt is the tool's, which
// bench/run takes from what the tool writes for an empty input.
//
//     bench_floor PROMPT CAPTURED-OUTPUT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string_view>

namespace {

bool writeall(std::string_view chunk) {
    while (!chunk.empty()) {
        const ssize_t written = write(STDOUT_FILENO, chunk.data(), chunk.size());
        if (written < 0) {
            return false;
        }
        chunk.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // An empty prompt would never be passed over.
    if (argc != 3 || *argv[1] == '\0') {
        static_cast<void>(std::fputs("usage: bench_floor PROMPT CAPTURED-OUTPUT\n", stderr));
        return 2;
    }
    const std::string_view prompt = argv[1];
    const char* const captured = argv[2];
    const int file = open(captured, O_RDONLY);
    struct stat status = {};
    if (file < 0 || fstat(file, &status) != 0) {
        std::perror(captured);
        return 1;
    }
    // The whole capture is read first, so that the writes are all that is timed after.
    const auto size = static_cast<std::size_t>(status.st_size);
    const auto text = std::make_unique_for_overwrite<char[]>(size);
    for (std::size_t got = 0; got < size;) {
        const ssize_t count = read(file, text.get() + got, size - got);
        if (count <= 0) {
            std::perror(captured);
            return 1;
        }
        got += static_cast<std::size_t>(count);
    }
    close(file);

    std::string_view rest(text.get(), size);
    while (!rest.empty()) {
        std::size_t length = prompt.size();
        if (!rest.starts_with(prompt)) {
            const std::size_t end = rest.find('\n');
            length = end == std::string_view::npos ? rest.size() : end + 1;
        }
        if (!writeall(rest.substr(0, length))) {
            std::perror("write");
            return 1;
        }
        rest.remove_prefix(length);
    }
    return 0;
}
