// SPDX-License-Identifier: Apache-2.0
// What a newcomer runs into first and a case file cannot say: a script
// typed at the terminal, a device they may not open.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/background_process.hpp"
#include "support/child_process.hpp"
#include "support/pipe.hpp"
#include "support/pty_pair.hpp"

namespace domectl::testing {
namespace {

TEST(FirstSteps, AScriptTypedAtTheTerminalIsAnnouncedAndPlayedAtCtrlD) {
    PtyPair terminal;
    Pipe out{Pipe::ReadEnd::nonblocking};
    Pipe err{Pipe::ReadEnd::nonblocking};
    BackgroundProcess run(DOMECTL_PATH, {"run"}, terminal.slave(), out.write, err.write);
    out.close_write();
    err.close_write();
    std::string said;
    EXPECT_TRUE(read_until(err.read, said, [](const std::string& text) {
        return text == "domectl: reading requests until Ctrl-D; nothing is sent before\n";
    }));
    // The terminal's line discipline ends the input at Ctrl-D (0x04).
    const std::string typed = "focus 1\n\x04";
    ASSERT_EQ(write(terminal.master(), typed.data(), typed.size()),
              static_cast<ssize_t>(typed.size()));
    std::string listing;
    EXPECT_TRUE(read_until(out.read, listing, [](const std::string& text) {
        return text == "01 87 78  address 1  FOCUS_PLUS\n";
    }));
    EXPECT_EQ(run.wait(), 0);
}

TEST(FirstSteps, ADeviceTheUserMayNotOpenNamesTheGroupThatMay) {
    const passwd* nobody = getpwnam("nobody");
    const group* dialout = getgrnam("dialout");
    if (geteuid() != 0 || nobody == nullptr || dialout == nullptr ||
        std::system("command -v setpriv >/dev/null") != 0) {
        GTEST_SKIP() << "needs root, the users nobody and dialout, and setpriv";
    }
    // In /tmp itself, which nobody may search, unlike a private folder.
    char path[] = "/tmp/domectl-denied-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(chown(path, 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(path, 0660), 0);
    const ChildResult result =
        run_child("/usr/bin/setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                       DOMECTL_PATH, "run", "--port", path, "-"});
    unlink(path);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "domectl: cannot open " + std::string(path) +
                              ": Permission denied (its group dialout may use it: join it with "
                              "'sudo adduser nobody dialout' and log in again)\n");
}

}  // namespace
}  // namespace domectl::testing
