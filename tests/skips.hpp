// Why a test skips: every reason, each with a short key that never changes
// and a sentence for people. A test skips with
//
//     GTEST_SKIP() << skips::why("KEY");
//
// which prints "[KEY] SENTENCE"; a key that is not in the table does not
// compile. CI's ledger of the skips that it expects (.ci/skips) names the
// keys, and .ci/check-skips reads them from the tests' output, and reads this
// table for the keys that a test can print (tests/CMakeLists.txt has those of
// the skips that ctest makes itself). So a sentence may be reworded freely.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace skips {

struct Reason {
    std::string_view key;
    std::string_view sentence;
};

// One entry a line, as {"KEY", then its sentence: .ci/check-skips reads the keys so.
inline constexpr std::array reasons{
    Reason{"program-elsewhere",
           "the bounds are for the dateforms built with the tests, not for one built elsewhere"},
    Reason{"emulator-valgrind",
           "valgrind cannot count a program for another machine, which runs under an emulator"},
    Reason{"emulator-address-space",
           "an emulator does not hold the tool to a limit on its address space"},
    Reason{"sanitizer-instructions", "the sanitizers' own instructions would be counted"},
    Reason{"sanitizer-write-calls", "the tool's write calls are not counted under the sanitizers"},
    Reason{"sanitizer-memory", "memory is not measured under the sanitizers"},
    Reason{"wasi-write-calls", "a WASI program's write calls are node's, among node's own"},
    Reason{"wasi-memory",
           "node's memory, which grows with its own heap and compiled code, would be measured "
           "with the WASI program's"},
    Reason{"wasi-closed-streams",
           "node opens /dev/null in place of a standard stream that is not open"},
    Reason{"wasi-data-segment",
           "a WASI program's data is in its one memory, limited as its address space"},
    Reason{"no-linux-strace", "strace, which fails chosen write calls, is Linux's"},
    Reason{"no-linux-dev-full", "only Linux has a device that is always full, /dev/full"},
    Reason{"macos-address-space", "macOS does not hold a program to a limit on its address space"},
    Reason{"no-strace", "strace is needed to trace write calls"},
    Reason{"strace-cannot-trace", "strace cannot trace a program here"},
    Reason{"no-valgrind", "valgrind is needed to count instructions"},
    Reason{"no-bounds", "no bounds have been measured for this toolchain"},
    Reason{"not-release", "instructions are counted on the Release build only"},
};

// A key of the table, checked when the test compiles.
class Key {
public:
    // Not explicit: a key is written as a string.
    consteval Key(const char* key) : reason_(find(key)) {}
    [[nodiscard]] constexpr const Reason& reason() const { return reason_; }

private:
    static consteval Reason find(std::string_view key) {
        for (const Reason& reason : reasons) {
            if (reason.key == key) {
                return reason;
            }
        }
        throw "no reason of skips::reasons has this key";  // stops the compile
    }
    Reason reason_;
};

// What a test that skips prints, "[KEY] SENTENCE", and after a colon a
// detail if one is given.
inline std::string why(Key key, std::string_view detail = {}) {
    std::string text("[");
    text += key.reason().key;
    text += "] ";
    text += key.reason().sentence;
    if (!detail.empty()) {
        text += ": ";
        text += detail;
    }
    return text;
}

}  // namespace skips
