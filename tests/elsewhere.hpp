// Forced into each source of the "elsewhere" build, as on another POSIX system, so that
// the tests are seen to build where Linux's own calls are missing, as on
// macOS and FreeBSD. The system's headers come first, as they are on Linux;
// then Linux is no longer named, so that its branches are left out, and the
// calls and flags that only Linux has are poisoned: using one anywhere else
// fails the build.
#ifdef __cplusplus
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if __has_include(<gtest/gtest.h>)
#include <gtest/gtest.h>
#endif

#undef __linux__
#undef __linux
#undef linux
#undef __gnu_linux__
#undef SOCK_CLOEXEC
#undef SOCK_NONBLOCK
#undef MSG_NOSIGNAL
#undef O_PATH
#undef O_TMPFILE
#pragma GCC poison pipe2 dup3 accept4 SOCK_CLOEXEC SOCK_NONBLOCK MSG_NOSIGNAL
#pragma GCC poison epoll_create1 eventfd signalfd prctl O_PATH O_TMPFILE
#endif
