// SPDX-License-Identifier: Apache-2.0
// domectl as a user runs it, where one case of cases/*.json cannot say it:
// an installed tree, two commands' outputs compared, and how much memory a
// long script takes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/background_process.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/pipe.hpp"
#include "support/temporary_directory.hpp"

namespace domectl::testing {
namespace {

using Arguments = std::vector<std::string>;

TEST(Help, OfACommandIsItsOwnHelp) {
    const ChildResult help = run_child(build_paths::domectl, {"help", "run"});
    EXPECT_EQ(help.exit_status, 0) << help.err;
    EXPECT_EQ(help.out, run_child(build_paths::domectl, {"run", "--help"}).out);
}

// An installed tree: bin/domectl finds the driver in its driver folder,
// unless one lies beside it.
TEST(Library, WithoutOneBesideTheDriverFolderOfTheInstalledTreeIsUsed) {
    namespace fs = std::filesystem;
    const TemporaryDirectory tree;
    const fs::path bin = fs::canonical(tree.path()) / "bin";
    const fs::path driver_folder = bin / build_paths::driver_dir_from_bin;
    const std::string file_name = build_paths::driver_file_name;
    fs::create_directories(driver_folder);
    fs::copy_file(build_paths::domectl, bin / "domectl");
    fs::copy_file(build_paths::driver_library, driver_folder / file_name);
    const std::string program = (bin / "domectl").string();

    const ChildResult installed = run_child(program, {"run"}, "iris -1\n");
    EXPECT_EQ(installed.exit_status, 0) << installed.err;
    EXPECT_EQ(installed.out, "01 90 6F  address 1  IRIS_MINUS\n");

    fs::copy_file(build_paths::not_a_driver, bin / file_name);
    const ChildResult beside = run_child(program, {"info"});
    EXPECT_EQ(beside.exit_status, 1);
    EXPECT_EQ(beside.err, "domectl: " + (bin / file_name).string() +
                              " is not the driver: it has no export qxdll_getModelList\n");

    fs::remove(bin / file_name);
    fs::remove(driver_folder / file_name);
    const ChildResult none = run_child(program, {"info"});
    EXPECT_EQ(none.exit_status, 1);
    EXPECT_EQ(none.err, "domectl: no driver library: neither " + (bin / file_name).string() +
                            " nor " + (driver_folder / file_name).string() +
                            " exists; name one with --library\n");
}

TEST(LongScripts, RunInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory counts in the peak";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizers' shadow memory counts in the peak";
#endif
#endif
    // 32 MB of script, 2.9 million requests: more than the limit as text
    // alone. From a file and from a pipe. The script is never held whole
    // here either: a child starts with its parent's memory.
    TemporaryDirectory directory;
    const std::string file = directory.file("long.domectl", "");
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 1'450'000; ++i) {
            out << "focus 1\nfocus 0\n";
        }
    }
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (const bool from_pipe : {false, true}) {
        SCOPED_TRACE(from_pipe ? "from a pipe" : "from a file");
        const std::string peak_file = directory.file("peak", "");
        Arguments arguments{peak_file, build_paths::domectl, "run"};
        if (!from_pipe) {
            arguments.push_back(file);
        }
        Pipe in;
        BackgroundProcess process(build_paths::peak_memory, arguments, from_pipe ? in.read : null,
                                  null, null);
        in.close_read();
        if (from_pipe) {
            std::ifstream script(file, std::ios::binary);
            char buffer[1 << 16];
            while (script.read(buffer, sizeof buffer) || script.gcount() > 0) {
                const auto size = static_cast<std::size_t>(script.gcount());
                for (std::size_t written = 0; written < size;) {
                    const ssize_t count = write(in.write, buffer + written, size - written);
                    ASSERT_GT(count, 0);
                    written += static_cast<std::size_t>(count);
                }
            }
            in.close_write();
        }
        // 2.9 million requests take about 2 s.
        EXPECT_EQ(process.wait(std::chrono::seconds(20)), 0);
        long peak_kib = 0;
        std::ifstream(peak_file) >> peak_kib;
        EXPECT_GT(peak_kib, 0);
        EXPECT_LT(peak_kib, 16 * 1024);
    }
    close(null);
}

}  // namespace
}  // namespace domectl::testing
