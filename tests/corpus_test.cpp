// The fuzz target's corpus (tests/fuzz/corpus), replayed through the real
// program on every system, without libFuzzer: each input is answered with
// exactly the bytes stored for it in tests/fuzz/answers, which the model of
// the rules (fuzz/model.hpp) made, so that a fault made in the tool and in
// the model alike is still caught. Where a file can be limited in size (on
// POSIX systems), each input also runs into a full output at the size that
// the fuzz target gives it.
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

const std::string remake = "cmake --build BUILD --target answers";

std::vector<std::filesystem::path> files(std::string_view folder) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(folder))) {
        paths.push_back(entry.path());
    }
    return paths;
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// An input of the corpus and the bytes stored for it.
struct Entry {
    std::string name;
    std::string input;
    std::string answer;
};

std::vector<Entry> corpus() {
    std::vector<Entry> entries;
    for (const auto& path : files(build::corpus)) {
        const auto answer = std::filesystem::path(std::string(build::answers)) / path.filename();
        entries.push_back({path.filename().string(), contents(path), contents(answer)});
    }
    return entries;
}

// Every input has its answer, and it is the one that the model gives now;
// no answer is left without its input.
TEST(Corpus, EachInputHasTheModelsAnswerStoredBesideIt) {
    const auto inputs = files(build::corpus);
    EXPECT_FALSE(inputs.empty()) << "no input in " << build::corpus;
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.filename().string());
        const auto answer = std::filesystem::path(std::string(build::answers)) / path.filename();
        ASSERT_TRUE(std::filesystem::is_regular_file(answer))
            << "no answer stored for it in " << build::answers << " (" << remake << ")";
        EXPECT_TRUE(contents(answer) == model::output(contents(path)))
            << "its stored answer is not the model's (" << remake << ")";
    }
    for (const auto& path : files(build::answers)) {
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(std::string(build::corpus)) /
                                            path.filename()))
            << path << " is the answer of no input (" << remake << ")";
    }
}

TEST(Corpus, EachInputIsAnsweredWithItsStoredBytes) {
    for (const auto& [name, input, answer] : corpus()) {
        SCOPED_TRACE(name);
        const auto outcome = tool::run(input);
        tool::expectclean(outcome);
        EXPECT_TRUE(outcome.out == answer) << "the output differs from the stored answer";
    }
}

#ifndef _WIN32
// Some inputs' output fits the room, and the others' is cut short there.
TEST(Corpus, EachInputStopsAtTheByteThatFillsTheOutput) {
    int fitting = 0;
    int cut = 0;
    for (const auto& [name, input, answer] : corpus()) {
        SCOPED_TRACE(name);
        const std::size_t room = model::outputroom(input, answer.size());
        const tool::TempFile file("full");
        const auto outcome =
            tool::run(input, tool::outputto(file.path(), static_cast<long long>(room)));
        EXPECT_FALSE(outcome.timedout);
        EXPECT_EQ(outcome.signal, 0);
        const bool fits = answer.size() <= room;
        ++(fits ? fitting : cut);
        EXPECT_EQ(outcome.status, fits ? 0 : 1);
        EXPECT_EQ(outcome.err, fits ? "" : "dateforms: write error: File too large\n");
        EXPECT_TRUE(file.read() == answer.substr(0, room))
            << file.read().size() << " bytes written, " << room << " expected";
    }
    EXPECT_GT(fitting, 0) << "no input whose output fits";
    EXPECT_GT(cut, 0) << "no input whose output is cut short";
}
#endif

}  // namespace
