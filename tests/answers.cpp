// Writes the fuzz target's corpus its answers: for each input in CORPUS, the
// bytes that the model of the rules (fuzz/model.hpp) works out for it, in a
// file of the same name in ANSWERS, which the corpus test holds the tool to.
// The answers of inputs that are gone are removed.
//
//     dateforms_answers CORPUS ANSWERS
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/model.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    if (arguments.size() != 3) {
        std::cerr << "usage: dateforms_answers CORPUS ANSWERS\n";
        return 2;
    }
    const std::filesystem::path corpus = arguments[1];
    const std::filesystem::path answers = arguments[2];
    std::filesystem::create_directories(answers);
    for (const auto& entry : std::filesystem::directory_iterator(answers)) {
        if (!std::filesystem::exists(corpus / entry.path().filename())) {
            std::filesystem::remove(entry.path());
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string input{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        const std::string output = model::output(input);
        std::ofstream out(answers / entry.path().filename(), std::ios::binary);
        out.write(output.data(), static_cast<std::streamsize>(output.size()));
        if (!in || !out.flush()) {
            std::cerr << "dateforms_answers: cannot answer " << entry.path() << "\n";
            return 1;
        }
    }
    return 0;
}
