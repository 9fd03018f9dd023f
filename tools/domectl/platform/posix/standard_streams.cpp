// SPDX-License-Identifier: Apache-2.0
#include "platform/standard_streams.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace domectl {

void open_missing_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free descriptor is this one, the ones below it being open.
            const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened > fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
}

}  // namespace domectl
