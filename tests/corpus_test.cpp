// The fuzz target's corpus (tests/fuzz/corpus), replayed through the real
// program on every system, without libFuzzer: each input is answered with
// exactly the bytes that the model of the rules works out (fuzz/model.hpp).
// Where a file can be limited in size (on POSIX systems), each input also
// runs into a full output at the size that the fuzz target gives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "build.hpp"
#include "fuzz/model.hpp"
#include "tool.hpp"

namespace {

std::vector<std::filesystem::path> corpus() {
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(build::corpus))) {
        inputs.push_back(entry.path());
    }
    return inputs;
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(Corpus, EachInputIsAnsweredAsTheRulesSay) {
    const auto inputs = corpus();
    EXPECT_FALSE(inputs.empty()) << "no input in " << build::corpus;
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.filename().string());
        const std::string input = contents(path);
        const auto outcome = tool::run(input);
        tool::expectclean(outcome);
        EXPECT_TRUE(outcome.out == model::output(input)) << "the output differs from the model's";
    }
}

#ifndef _WIN32
TEST(Corpus, EachInputStopsAtTheByteThatFillsTheOutput) {
    for (const auto& path : corpus()) {
        SCOPED_TRACE(path.filename().string());
        const std::string input = contents(path);
        const std::string expected = model::output(input);
        const std::size_t room = model::outputroom(input, expected.size());
        const tool::TempFile file("full");
        const auto outcome =
            tool::run(input, tool::outputto(file.path(), static_cast<long long>(room)));
        EXPECT_FALSE(outcome.timedout);
        EXPECT_EQ(outcome.signal, 0);
        const bool fits = expected.size() <= room;
        EXPECT_EQ(outcome.status, fits ? 0 : 1);
        EXPECT_EQ(outcome.err, fits ? "" : "dateforms: write error: File too large\n");
        EXPECT_TRUE(file.read() == expected.substr(0, room))
            << file.read().size() << " bytes written, " << room << " expected";
    }
}
#endif

}  // namespace
