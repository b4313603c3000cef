// A malloc that leaves errno set when it succeeds, which C allows. Loaded
// into the tool through LD_PRELOAD, it changes errno wherever the tool or its
// library allocates, as libstdc++ does for the exception of a failed read
// before the tool reports it. With DATEFORMS_PRELOADED set, it says on
// standard error that it was loaded, so that a test can tell whether the
// program loads what LD_PRELOAD names at all. It is glibc's: elsewhere the
// library is empty, and says nothing.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#ifdef __GLIBC__

// glibc's allocator, under the name that it keeps for those who replace malloc.
// NOLINTNEXTLINE(bugprone-reserved-identifier, cert-dcl37-c, cert-dcl51-cpp)
extern "C" void* __libc_malloc(std::size_t size);

// NOLINTNEXTLINE(misc-use-internal-linkage): it must replace the C library's.
extern "C" void* malloc(std::size_t size) noexcept {
    void* const memory = __libc_malloc(size);
    errno = EDOM;
    return memory;
}

namespace {

[[gnu::constructor]] void saypreloaded() {
    if (std::getenv("DATEFORMS_PRELOADED") != nullptr) {
        constexpr char line[] = "preloaded\n";
        [[maybe_unused]] const auto written = write(STDERR_FILENO, line, sizeof line - 1);
    }
}

}  // namespace

#endif
