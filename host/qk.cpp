// qk: the command-line host of the compiler and run-time system.
#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qk --version | check FILE | run FILE\n");
        return 64;
    }
    std::fprintf(stderr, "qk: unknown command '%s'\n", argv[1]);
    return 64;
}
