// Why a test skips. Each reason is a constant of the test file that skips
// for it, a short key that never changes and a sentence for people:
//
//     constexpr skips::Reason name{"KEY", "sentence"};
//     GTEST_SKIP() << skips::why(name);
//
// which prints "[KEY] sentence". CI's ledger of the skips that it expects
// (.ci/skips) names the keys; .ci/check-skips reads them from the tests'
// output, and the keys that a test can print from these constants (and from
// the calls of dateforms_skip_tests in tests/CMakeLists.txt, for the skips
// that ctest makes itself). So a sentence may be reworded freely, in one
// place.
#pragma once

#include <string>
#include <string_view>

namespace skips {

struct Reason {
    std::string_view key;
    std::string_view sentence;
};

// What a test that skips prints, "[KEY] sentence", and after a colon a
// detail if one is given.
inline std::string why(const Reason& reason, std::string_view detail = {}) {
    std::string text("[");
    text += reason.key;
    text += "] ";
    text += reason.sentence;
    if (!detail.empty()) {
        text += ": ";
        text += detail;
    }
    return text;
}

}  // namespace skips
