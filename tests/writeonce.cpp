// Makes exactly one write call, of one byte to standard output, so that the
// tests can tell whether strace sees the calls of the programs it runs here.
#include <unistd.h>

int main() {
    return write(STDOUT_FILENO, "\n", 1) == 1 ? 0 : 1;
}
