// SPDX-License-Identifier: Apache-2.0
// What domectl says about the arguments and scripts it is given, what it
// does with output that cannot be written, and how much memory a long
// script takes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/background_process.hpp"
#include "support/child_process.hpp"
#include "support/pipe.hpp"
#include "support/temporary_directory.hpp"

namespace domectl::testing {
namespace {

using Arguments = std::vector<std::string>;

// Runs domectl to its end with the text on standard input; without one the input is empty.
ChildResult domectl(const Arguments& arguments, const std::string& input = "") {
    return run_child(DOMECTL_PATH, arguments, input);
}

// The addresses taken are in cli_test's Run.TheAddressReachesTheFrames.
TEST(Addresses, AreRefusedOutside0To255OrWhenNotDecimal) {
    struct Refused {
        Arguments arguments;
        // The value as the message must quote it back, which for these plain texts is the argument
        // itself.
        const char* given;
    };
    // Both ends of the range, an empty value, a leading space and hex notation are tried, and the
    // three commands must refuse in the same words.
    const Refused refused[] = {
        {{"run", "--address", "0x10"}, "0x10"},
        {{"run", "--address", "300"}, "300"},
        {{"run", "--address", "-1"}, "-1"},
        {{"run", "--address", "456"}, "456"},
        {{"run", "--address", ""}, ""},
        {{"run", "--address", " 5"}, " 5"},
        {{"interactive", "--address", "300"}, "300"},
        {{"interactive", "--address", "0x10"}, "0x10"},
        {{"listen", "--address", "0x10"}, "0x10"},
        {{"listen", "--address", "010x"}, "010x"},
    };
    for (const Refused& c : refused) {
        // A good request waits on standard input, so the empty output shows that the address is
        // refused before anything is sent.
        const ChildResult result = domectl(c.arguments, "focus 1\n");
        EXPECT_EQ(result.exit_status, 2) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string("domectl: --address: expected a dome address from 0 to "
                                          "255, got '") +
                                  c.given + "'\n")
            << ::testing::PrintToString(c.arguments);
    }
}

TEST(CommandLine, UnknownCommandsAreNamed) {
    const ChildResult result = domectl({"bogus"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "domectl: unknown command 'bogus'; the commands are info, run, decode, listen, "
              "interactive, serve and help\n");

    const ChildResult none = domectl({});
    EXPECT_EQ(none.exit_status, 2);
    // rfind with position 0 can match only at the very start, so this is a prefix test: the rest
    // of the command list is left to the exact comparison above.
    EXPECT_EQ(none.err.rfind("domectl: a command is needed; the commands are info, run,", 0), 0U)
        << none.err;
}

TEST(CommandLine, HelpAndVersion) {
    struct Case {
        Arguments arguments;
        const char* starts;
    };
    // Only the start of each text is compared, so that options can be added to the help without
    // touching this table.
    const Case cases[] = {
        {{"help"},
         "Stand-in host and bench tool for the SpeedDome Ultra driver.\n"
         "Usage: domectl [OPTIONS] SUBCOMMAND"},
        {{"help", "run"}, "Run a script of host requests"},
        {{"help", "interactive"}, "Steer a dome from the keyboard"},
        {{"--version"}, "domectl 1.0.0\n"},
    };
    for (const Case& c : cases) {
        const ChildResult result = domectl(c.arguments);
        EXPECT_EQ(result.exit_status, 0) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out.rfind(c.starts, 0), 0U) << result.out;
    }
    // The two ways of asking for a command's help must print the same text, byte for byte.
    const ChildResult same = domectl({"run", "--help"});
    EXPECT_EQ(domectl({"help", "run"}).out, same.out);

    // Help for an unknown command fails with the same message and status as running one, instead
    // of falling back to the general help.
    const ChildResult unknown = domectl({"help", "bogus"});
    EXPECT_EQ(unknown.exit_status, 2);
    EXPECT_EQ(unknown.err,
              "domectl: unknown command 'bogus'; the commands are info, run, decode, listen, "
              "interactive, serve and help\n");
}

// The rows mix unknown options, a missing value, a surplus argument and a bad choice. Whatever the
// mistake, the message has to open with the program's name and leave out the "Run with --help"
// hint.
TEST(CommandLine, EveryArgumentErrorSaysItIsDomectls) {
    const Arguments cases[] = {
        {"run", "--frames"},  {"run", "--echo"},       {"run", "--address", "1", "--params", "x"},
        {"decode", "a", "b"}, {"run", "--trace=loud"}, {"--bogus"},
    };
    for (const Arguments& arguments : cases) {
        const ChildResult result = domectl(arguments, "focus 1\n");
        EXPECT_EQ(result.exit_status, 2) << ::testing::PrintToString(arguments);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("domectl: ", 0), 0U) << result.err;
        EXPECT_EQ(result.err.find("Run with --help"), std::string::npos) << result.err;
    }
}

TEST(HostileInput, IsCutAndEscapedInMessages) {
    // Ten million characters, far over the 1000 a request line may have; the message may quote
    // only the beginning, followed by "...".
    const std::string long_word(10'000'000, 'x');
    struct Case {
        Arguments arguments;
        std::string input;
        const char* err;
    };
    // In the first row a good line comes before the bad one, yet the output stays empty: one wrong
    // line keeps the requests before it from being sent too. The row with \0 gives its length, 9,
    // because a string built from the bare literal would end at the null byte.
    const Case cases[] = {
        {{"run"},
         "focus 1\n\x1b[2J\x01wipe\n",
         "line 2: unknown request '\\x1b[2J\\x01wipe', expected one of move, focus, iris, "
         "iris-sequence, preset-a, preset-b, preset-c, exec, press, release, wait, address\n"
         "domectl: nothing sent\n"},
        {{"run"},
         "preset-a 1" + long_word + "\n",
         "line 1: longer than 1000 characters: "
         "'preset-a 1xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...'\n"
         "domectl: nothing sent\n"},
        {{"run"},
         std::string("focus \0\x7f\n", 9),
         "line 1: focus: expected an integer for N, got '\\x00\\x7f'\n"
         "domectl: nothing sent\n"},
        {{"\x1b]0;owned\x07"},
         "",
         "domectl: unknown command '\\x1b]0;owned\\x07'; the commands are info, run, decode, "
         "listen, interactive, serve and help\n"},
        {{"run", "--address", "\x1b[31m"},
         "",
         "domectl: --address: expected a dome address from 0 to 255, got '\\x1b[31m'\n"},
    };
    // Status 2 covers wrong arguments and wrong script lines alike; a file that cannot be opened
    // gives 1, as the next test shows.
    for (const Case& c : cases) {
        const ChildResult result = domectl(c.arguments, c.input);
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(HostileInput, FileNamesAreEscapedToo) {
    // The escape byte in the name must reach the terminal as the four characters \x1b, or printing
    // the error would clear the screen.
    const ChildResult result = domectl({"run", "/nonexistent/\x1b[2J.domectl"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err,
              "domectl: cannot open /nonexistent/\\x1b[2J.domectl: No such file or directory\n");
}

TEST(HostileInput, AHugeLineIsNotHeldWhole) {
    // Each ignored or refused line of 10 MB costs no more than a short one.
    const std::string comment = "# " + std::string(10'000'000, '#') + "\nfocus 1\n";
    // The comment line is over the 1000 characters at which a request is refused, but it is passed
    // over and the request after it is still sent.
    const ChildResult result = domectl({"run"}, comment);
    // The message is cut to 200 characters so that a failure cannot print megabytes.
    EXPECT_EQ(result.exit_status, 0) << result.err.substr(0, 200);
    EXPECT_EQ(result.out, "01 87 78  address 1  FOCUS_PLUS\n");
}

// A name the driver does not know is a warning and not an error: the script goes on and the status
// stays 0. Names are matched with their case, so "north" is unknown although NORTH is a panel
// element.
TEST(UnknownPanelElements, AreSentWithAWarning) {
    const ChildResult result =
        domectl({"run"}, "press NORTH\n\npress NORHT\nrelease north\npress TOGGLE\n");
    EXPECT_EQ(result.exit_status, 0);
    // Only the first press yields a frame; TOGGLE is a known element, so it gives no warning, but
    // no frame either. The frame's last byte brings the sum to a multiple of 256: 01 + 84 + 7B is
    // 0x100.
    EXPECT_EQ(result.out, "01 84 7B  address 1  TILT_NORTH\n");
    EXPECT_EQ(result.err,
              "line 3: press NORHT: not a panel element of this driver (OPEN_CLOSE_MENU, OK, "
              "NORTH, SOUTH, WEST, EAST, TOGGLE)\n"
              "line 4: release north: not a panel element of this driver (OPEN_CLOSE_MENU, OK, "
              "NORTH, SOUTH, WEST, EAST, TOGGLE)\n");
}

TEST(Trace, TheDriversLinesAreShownHiddenOrMarked) {
    // One move on each axis, so that both of the driver's own lines, "Pan" and "Tilt", appear.
    // Each move also stops the other axis first.
    const char* script = "move -5000 0 0\nmove 0 3000 0\n";
    struct Case {
        Arguments options;
        const char* listing;
    };
    // The frames are the same in all rows; only the driver's lines change, and no option means
    // show. The speed is the frame's fourth byte: 0x31 is 49 and 0x1D is 29. The option is given
    // both as --trace=hide and as two arguments.
    const Case cases[] = {
        {{},
         "01 86 79  address 1  TILT_STOP\n"
         "01 C0 81 31 8D  address 1  PAN_WEST speed 49\n"
         "Pan\n"
         "01 83 7C  address 1  PAN_STOP\n"
         "01 C0 84 1D 9E  address 1  TILT_NORTH speed 29\n"
         "Tilt\n"},
        {{"--trace=show"},
         "01 86 79  address 1  TILT_STOP\n"
         "01 C0 81 31 8D  address 1  PAN_WEST speed 49\n"
         "Pan\n"
         "01 83 7C  address 1  PAN_STOP\n"
         "01 C0 84 1D 9E  address 1  TILT_NORTH speed 29\n"
         "Tilt\n"},
        {{"--trace=hide"},
         "01 86 79  address 1  TILT_STOP\n"
         "01 C0 81 31 8D  address 1  PAN_WEST speed 49\n"
         "01 83 7C  address 1  PAN_STOP\n"
         "01 C0 84 1D 9E  address 1  TILT_NORTH speed 29\n"},
        {{"--trace", "mark"},
         "01 86 79  address 1  TILT_STOP\n"
         "01 C0 81 31 8D  address 1  PAN_WEST speed 49\n"
         "driver: Pan\n"
         "01 83 7C  address 1  PAN_STOP\n"
         "01 C0 84 1D 9E  address 1  TILT_NORTH speed 29\n"
         "driver: Tilt\n"},
    };
    for (const Case& c : cases) {
        Arguments arguments{"run"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ChildResult result = domectl(arguments, script);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, c.listing) << ::testing::PrintToString(c.options);
    }
}

// domectl with its standard output on /dev/full, which takes no bytes.
struct FullOutput {
    // Stays -1 until the process has been waited for, a value no exit status has.
    int exit_status = -1;
    std::string err;
};

// Runs domectl with its input from a file and its errors into a pipe, which is read only after the
// program has ended. That suits short messages: a program that filled the pipe would wait for a
// reader.
FullOutput with_full_output(const Arguments& arguments, const std::string& input_file) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    const int in = open(input_file.c_str(), O_RDONLY | O_CLOEXEC);
    // Non-blocking, so reading takes what is there and cannot hang.
    Pipe err(Pipe::ReadEnd::nonblocking);
    FullOutput result;
    {
        BackgroundProcess process(DOMECTL_PATH, arguments, in, full, err.write);
        // The child has its own copy of the write end; the one here is no longer needed once the
        // child has started.
        err.close_write();
        result.exit_status = process.wait();
    }
    result.err = read_available(err.read);
    close(full);
    close(in);
    return result;
}

TEST(UnwritableOutput, IsAFailureOfEveryCommand) {
    TemporaryDirectory directory;
    const std::string script = directory.file("script", "focus 1\n");
    // A whole three-byte frame, the PAN_STOP of the trace listings, so that decode and listen have
    // something to print.
    const std::string capture = directory.file("capture", std::string("\x01\x83\x7C", 3));
    const Arguments cases[] = {
        {"info"},   {"run", script}, {"run"},       {"decode", capture}, {"listen", capture},
        {"--help"}, {"help", "run"}, {"--version"},
    };
    for (const Arguments& arguments : cases) {
        // A row of one word gets the script as standard input, which is what the bare "run" reads.
        // The longer rows name their file or need no input.
        const FullOutput result =
            with_full_output(arguments, arguments.size() == 1 ? script : capture);
        // The failed write has to show in the status, or a full disk would pass for success.
        EXPECT_EQ(result.exit_status, 1) << ::testing::PrintToString(arguments);
        EXPECT_EQ(result.err, "domectl: standard output: No space left on device\n")
            << ::testing::PrintToString(arguments);
    }
}

TEST(LongScripts, RunInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // GTEST_SKIP returns from the test, so nothing below it runs in a sanitizer build.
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
        // The inner block closes the stream, and so flushes the file, before a child reads it.
        // Each pair of lines is 16 bytes, and 1,450,000 pairs make 23,200,000 bytes, above the 16
        // MiB allowed.
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 1'450'000; ++i) {
            out << "focus 1\nfocus 0\n";
        }
    }
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (const bool from_pipe : {false, true}) {
        SCOPED_TRACE(from_pipe ? "from a pipe" : "from a file");
        // The measuring program gets this path first, then the command to run, and leaves the peak
        // in the file for the check at the end.
        const std::string peak_file = directory.file("peak", "");
        Arguments arguments{peak_file, DOMECTL_PATH, "run"};
        if (!from_pipe) {
            arguments.push_back(file);
        }
        Pipe in;
        BackgroundProcess process(PEAK_MEMORY_PATH, arguments, from_pipe ? in.read : null, null,
                                  null);
        // With the read end still open here, a child that died early would leave the writes below
        // blocked on a full pipe.
        in.close_read();
        if (from_pipe) {
            std::ifstream script(file, std::ios::binary);
            char buffer[1 << 16];
            // The last, shorter block makes read() report failure although bytes arrived; gcount()
            // above zero keeps them from being lost.
            while (script.read(buffer, sizeof buffer) || script.gcount() > 0) {
                const auto size = static_cast<std::size_t>(script.gcount());
                // A pipe may take fewer bytes than offered, so the rest is offered again until the
                // block is through.
                for (std::size_t written = 0; written < size;) {
                    const ssize_t count = write(in.write, buffer + written, size - written);
                    ASSERT_GT(count, 0);
                    written += static_cast<std::size_t>(count);
                }
            }
            // Closing the write end is what tells the child that the script is over; without it
            // the child would wait for more until the time limit.
            in.close_write();
        }
        // 2.9 million requests take about 2 s.
        EXPECT_EQ(process.wait(std::chrono::seconds(20)), 0);
        long peak_kib = 0;
        std::ifstream(peak_file) >> peak_kib;
        // A peak that was not written reads as 0, which would slip under the limit below; this
        // check catches it.
        EXPECT_GT(peak_kib, 0);
        // The limit is 16 MiB, counted in KiB: 16,384.
        EXPECT_LT(peak_kib, 16 * 1024);
    }
    close(null);
}

}  // namespace
}  // namespace domectl::testing
