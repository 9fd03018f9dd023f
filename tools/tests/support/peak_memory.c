// SPDX-License-Identifier: Apache-2.0
// peak_memory FILE PROGRAM [ARGUMENT...]: runs the program and writes its
// peak resident memory in KiB to FILE; exits as the program did. A child
// counts the memory its parent had when it forked it, so the program is
// started from here, small, rather than from a test holding much.

#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: peak_memory FILE PROGRAM [ARGUMENT...]\n");
        return 125;
    }
    const pid_t child = fork();
    if (child < 0) {
        return 125;
    }
    if (child == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) {
        return 125;
    }
    FILE* out = fopen(argv[1], "w");
    if (out == NULL || fprintf(out, "%ld\n", usage.ru_maxrss) < 0 || fclose(out) != 0) {
        return 125;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}
