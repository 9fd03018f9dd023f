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
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/pipe.hpp"
#include "support/pty_pair.hpp"

namespace domectl::testing {
namespace {

TEST(FirstSteps, AScriptTypedAtTheTerminalIsAnnouncedAndPlayedAtCtrlD) {
    PtyPair terminal;
    Pipe out{Pipe::ReadEnd::nonblocking};
    Pipe err{Pipe::ReadEnd::nonblocking};
    BackgroundProcess run(build_paths::domectl, {"run"}, terminal.slave(), out.write, err.write);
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

// The hint names a group only when that group may read and write the
// device and is not root's; otherwise it says who may.
TEST(FirstSteps, ADeviceTheUserMayNotOpenNamesTheGroupThatMay) {
    const passwd* nobody = getpwnam("nobody");
    const group* dialout = getgrnam("dialout");
    if (geteuid() != 0 || nobody == nullptr || dialout == nullptr ||
        std::system("command -v setpriv >/dev/null") != 0) {
        GTEST_SKIP() << "needs root, the users nobody and dialout, and setpriv";
    }
    // A build under a folder only root may search (mktemp -d makes one)
    // cannot be run by nobody at all.
    if (run_child("/usr/bin/setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                       build_paths::domectl, "info"})
            .exit_status != 0) {
        GTEST_SKIP() << "nobody may not run domectl and its driver from this build folder";
    }
    struct Case {
        gid_t group;
        mode_t mode;
        const char* hint;
    };
    const Case cases[] = {
        {dialout->gr_gid, 0660,
         "(its group dialout may use it: join it with 'sudo adduser nobody dialout' and log in "
         "again)"},
        {dialout->gr_gid, 0600,
         "(only its owner root may read and write it: mode 600, owner root, group dialout)"},
        {dialout->gr_gid, 0640,
         "(only its owner root may read and write it: mode 640, owner root, group dialout)"},
        {0, 0660, "(only its owner root may read and write it: mode 660, owner root, group root)"},
        {0, 0000, "(only root may read and write it: mode 000, owner root, group root)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        // In /tmp itself, which nobody may search, unlike a private folder.
        char path[] = "/tmp/domectl-denied-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        ASSERT_EQ(chown(path, 0, c.group), 0);
        ASSERT_EQ(chmod(path, c.mode), 0);
        const ChildResult result =
            run_child("/usr/bin/setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                           build_paths::domectl, "run", "--port", path, "-"});
        unlink(path);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err, "domectl: cannot open " + std::string(path) + ": Permission denied " +
                                  c.hint + "\n");
    }
}

}  // namespace
}  // namespace domectl::testing
