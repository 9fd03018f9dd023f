// SPDX-License-Identifier: Apache-2.0
// domectl as a user runs it: the binary, its exit status and its output.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/golden.hpp"
#include "support/temporary_directory.hpp"

namespace domectl::testing {
namespace {

using Arguments = std::vector<std::string>;

ChildResult domectl(const Arguments& arguments, const std::string& input = "") {
    return run_child(DOMECTL_PATH, arguments, input);
}

TEST(Info, ShowsModelsCapabilitiesAndTheDrawnPanel) {
    const ChildResult result = domectl({"info"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, golden("info.txt"));
}

TEST(Run, TheTourPrintsItsFrames) {
    const ChildResult result = domectl({"run", EXAMPLES_DIR "/tour.domectl"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Frame by frame; "Pan" and "Tilt" are the driver's own trace lines.
    EXPECT_EQ(result.out, golden("tour.txt"));
}

TEST(Run, ReadsTheScriptFromStandardInputWhenItIsDashOrMissing) {
    for (const Arguments& arguments : {Arguments{"run"}, Arguments{"run", "-"}}) {
        const ChildResult result = domectl(arguments, "# from a pipe\n\npreset-b 4\r\n");
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.out, "01 AB 54  address 1  PRESET_TABLE_B preset 4\n");
    }
}

TEST(Run, TheAddressReachesTheFrames) {
    struct Case {
        Arguments options;
        const char* listing;
    };
    const Case cases[] = {
        {{}, "01 87 78  address 1  FOCUS_PLUS\n"},
        {{"--address", "10"}, "0A 87 6F  address 10  FOCUS_PLUS\n"},
        // Decimal: 010 is ten, not eight.
        {{"--address", "010"}, "0A 87 6F  address 10  FOCUS_PLUS\n"},
        {{"--address", "0"}, "00 87 79  address 0  FOCUS_PLUS\n"},
        {{"--address", "255"}, "FF 87 7A  address 255  FOCUS_PLUS\n"},
        // Passed as it is: the driver finds the element wherever it stands.
        {{"--params", "<parameter name='address'>200</parameter>"},
         "C8 87 B1  address 200  FOCUS_PLUS\n"},
        {{"--params", "<parameters><parameter name=\"address\">7</parameter></parameters>"},
         "07 87 72  address 7  FOCUS_PLUS\n"},
        {{"--params", "no elements at all"}, "01 87 78  address 1  FOCUS_PLUS\n"},
    };
    for (const Case& c : cases) {
        Arguments arguments{"run"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ChildResult result = domectl(arguments, "focus 5\n");
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.out, c.listing) << ::testing::PrintToString(c.options);
    }
}

TEST(Run, WaitsAreSkippedWithoutAPort) {
    // An hour's wait: the test's own time limit would stop a run that slept.
    const ChildResult result = domectl({"run"}, "wait 3600000\npreset-a 1\n");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "01 B4 4B  address 1  PRESET_TABLE_A preset 1\n");
}

TEST(Run, ABadScriptSendsNothingAndNamesTheLine) {
    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"move 1 2\n", "line 1: expected 'move PAN TILT ZOOM', got 2 arguments\n"},
        {"move -5000 0 0\nfocus 1\nfocsu 2\n",
         "line 3: unknown request 'focsu', expected one of move, focus, iris, iris-sequence, "
         "preset-a, preset-b, preset-c, exec, press, release, wait, address\n"},
        {"preset-a three\n", "line 1: preset-a: expected an integer for N, got 'three'\n"},
        {"# fine\niris-sequence maybe\n", "line 2: expected 'iris-sequence on|off', got 'maybe'\n"},
        {"move 0 0 2147483648\n",
         "line 1: move: ZOOM must be from -2147483648 to 2147483647, got 2147483648\n"},
        {"wait -5\n", "line 1: wait: MS must be from 0 to 3600000, got -5\n"},
        {"press\n", "line 1: expected 'press ID', got 0 arguments\n"},
        {"exec 19\n", "line 1: expected 'exec COMMAND VALUE', got 1 argument\n"},
    };
    for (const Case& c : cases) {
        const ChildResult result = domectl({"run"}, c.script);
        EXPECT_EQ(result.exit_status, 2) << c.script;
        EXPECT_EQ(result.out, "") << "nothing may reach the driver: " << c.script;
        EXPECT_EQ(result.err, std::string(c.message) + "domectl: nothing sent\n") << c.script;
    }
}

TEST(Run, EveryBadLineIsReported) {
    const ChildResult result = domectl({"run"}, "focus x\nfocus 1\nzoom 1\n");
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("line 1: focus: expected an integer for N, got 'x'\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("line 3: unknown request 'zoom'"), std::string::npos) << result.err;
}

TEST(Run, RefusedRequestsAreReportedAndTheRunGoesOn) {
    const ChildResult result =
        domectl({"run"}, "preset-a 3\npreset-a 9\nexec 77 1\n\npreset-b 0\nfocus 1\npreset-c 99\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out,
              "01 B6 49  address 1  PRESET_TABLE_A preset 3\n"
              "01 87 78  address 1  FOCUS_PLUS\n");
    EXPECT_EQ(result.err,
              "line 2: preset-a 9: refused, preset out of range (-2)\n"
              "line 3: exec 77 1: refused, command not handled (-1)\n"
              "line 5: preset-b 0: refused, preset out of range (-2)\n");
}

TEST(Decode, SplitsACaptureAndReportsStrayBytesWithTheirOffsets) {
    const std::string capture(
        "\xFF"
        "\x01\xC0\x81\x31\x8D"
        "\x01\x83\x7C"
        "\x13\x37"
        "\x0A\x87\x6F"
        "\x01\xC0",
        16);
    const char* listing =
        "FF  offset 0: 1 byte in no frame\n"
        "01 C0 81 31 8D  address 1  PAN_WEST speed 49\n"
        "01 83 7C  address 1  PAN_STOP\n"
        "13 37  offset 9: 2 bytes in no frame\n"
        "0A 87 6F  address 10  FOCUS_PLUS\n"
        "01 C0  offset 14: 2 bytes in no frame\n";
    TemporaryDirectory directory;
    const std::string file = directory.file("capture.bin", capture);

    const ChildResult from_file = domectl({"decode", file});
    EXPECT_EQ(from_file.exit_status, 0) << from_file.err;
    EXPECT_EQ(from_file.out, listing);
    const ChildResult from_input = domectl({"decode"}, capture);
    EXPECT_EQ(from_input.exit_status, 0) << from_input.err;
    EXPECT_EQ(from_input.out, listing);
}

TEST(Decode, AnEmptyCaptureHasNoFrames) {
    const ChildResult result = domectl({"decode", "-"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
}

TEST(ExitStatus, UnusableArgumentsGiveTwo) {
    const Arguments cases[] = {
        {},
        {"frobnicate"},
        {"run", "--address", "ten"},
        {"run", "--address", "99999999999"},
        {"run", "--address", "1", "--params", "<parameter name='address'>2</parameter>"},
        {"run", "--echo"},
        {"run", "--frames"},
        {"decode", "a", "b"},
    };
    for (const Arguments& arguments : cases) {
        const ChildResult result = domectl(arguments, "focus 1\n");
        EXPECT_EQ(result.exit_status, 2) << ::testing::PrintToString(arguments);
        EXPECT_EQ(result.out, "") << ::testing::PrintToString(arguments);
        EXPECT_NE(result.err, "") << ::testing::PrintToString(arguments);
    }
}

TEST(ExitStatus, FailuresOfTheSystemGiveOneAndSayWhat) {
    struct Case {
        Arguments arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"run", "--port", "/nonexistent", "-"},
         "domectl: cannot open /nonexistent: No such file or directory\n"},
        {{"run", "--port", "/dev/null", "-"},
         "domectl: cannot use /dev/null as a serial line: Inappropriate ioctl for device\n"},
        {{"run", "/nonexistent/tour.domectl"},
         "domectl: cannot open /nonexistent/tour.domectl: No such file or directory\n"},
        {{"decode", "/nonexistent/capture"},
         "domectl: cannot open /nonexistent/capture: No such file or directory\n"},
        {{"info", "--library", NOT_A_DRIVER_PATH},
         "domectl: " NOT_A_DRIVER_PATH " is not the driver: it has no export qxdll_getModelList\n"},
    };
    for (const Case& c : cases) {
        const ChildResult result = domectl(c.arguments, "focus 1\n");
        EXPECT_EQ(result.exit_status, 1) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.message);
    }
    const ChildResult missing = domectl({"--library", "/nonexistent/driver.so", "info"});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(
        missing.err.rfind("domectl: cannot load the driver library /nonexistent/driver.so: ", 0),
        0U)
        << missing.err;
}

TEST(Library, ANamedLibraryIsLoadedInsteadOfTheOneBeside) {
    for (const Arguments& arguments : {Arguments{"--library", DRIVER_LIBRARY_PATH, "run"},
                                       Arguments{"run", "--library", DRIVER_LIBRARY_PATH}}) {
        const ChildResult result = domectl(arguments, "iris -1\n");
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.out, "01 90 6F  address 1  IRIS_MINUS\n");
    }
}

// An installed tree: bin/domectl finds the driver in its driver folder,
// unless one lies beside it.
TEST(Library, WithoutOneBesideTheDriverFolderOfTheInstalledTreeIsUsed) {
    namespace fs = std::filesystem;
    const TemporaryDirectory tree;
    const fs::path bin = fs::canonical(tree.path()) / "bin";
    const fs::path driver_folder = bin / DRIVER_DIR_FROM_BIN;
    const std::string file_name = fs::path(DRIVER_LIBRARY_PATH).filename().string();
    fs::create_directories(driver_folder);
    fs::copy_file(DOMECTL_PATH, bin / "domectl");
    fs::copy_file(DRIVER_LIBRARY_PATH, driver_folder / file_name);
    const std::string program = (bin / "domectl").string();

    const ChildResult installed = run_child(program, {"run"}, "iris -1\n");
    EXPECT_EQ(installed.exit_status, 0) << installed.err;
    EXPECT_EQ(installed.out, "01 90 6F  address 1  IRIS_MINUS\n");

    fs::copy_file(NOT_A_DRIVER_PATH, bin / file_name);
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

TEST(Help, EveryCommandHasIt) {
    struct Case {
        Arguments arguments;
        const char* usage;
    };
    const Case cases[] = {
        {{"--help"}, "Usage: domectl [OPTIONS] SUBCOMMAND"},
        {{"help"}, "Usage: domectl [OPTIONS] SUBCOMMAND"},
        {{"info", "--help"}, "Usage: domectl info [OPTIONS]"},
        {{"run", "--help"}, "Usage: domectl run [OPTIONS] [SCRIPT]"},
        {{"decode", "--help"}, "Usage: domectl decode [OPTIONS] [FILE]"},
    };
    for (const Case& c : cases) {
        const ChildResult result = domectl(c.arguments);
        EXPECT_EQ(result.exit_status, 0) << ::testing::PrintToString(c.arguments);
        EXPECT_NE(result.out.find(c.usage), std::string::npos) << result.out;
    }
}

}  // namespace
}  // namespace domectl::testing
