// SPDX-License-Identifier: Apache-2.0
/* without_handle N COMMAND...: runs COMMAND with standard handle N (0, 1 or
 * 2) missing, as a program started with no console and no redirection gets
 * it, and exits with COMMAND's exit status. The other two are this program's. */

#include <wchar.h>
#include <windows.h>

/* The command line after its first count words, as typed (quotes kept). */
static wchar_t* after_words(wchar_t* line, int count) {
    for (int word = 0; word < count; ++word) {
        int quoted = 0;
        while (*line != L'\0' && (quoted || (*line != L' ' && *line != L'\t'))) {
            quoted ^= *line == L'"';
            ++line;
        }
        while (*line == L' ' || *line == L'\t') {
            ++line;
        }
    }
    return line;
}

int main(int argc, char** argv) {
    if (argc < 3 || argv[1][0] < '0' || argv[1][0] > '2' || argv[1][1] != '\0') {
        return 125;
    }
    const int missing = argv[1][0] - '0';
    const DWORD names[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE handles[3];
    for (int i = 0; i < 3; ++i) {
        handles[i] = i == missing ? NULL : GetStdHandle(names[i]);
    }
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handles[0];
    startup.hStdOutput = handles[1];
    startup.hStdError = handles[2];
    PROCESS_INFORMATION process;
    if (!CreateProcessW(NULL, after_words(GetCommandLineW(), 2), NULL, NULL, TRUE, 0, NULL, NULL,
                        &startup, &process)) {
        return 126;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 127;
    GetExitCodeProcess(process.hProcess, &status);
    return (int)status;
}
