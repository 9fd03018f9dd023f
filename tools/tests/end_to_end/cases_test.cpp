// SPDX-License-Identifier: Apache-2.0
// The command-line cases of tools/tests/cases/*.json, each run as a user
// runs domectl: arguments and standard input in, standard output, standard
// error and the exit status compared. The Wine suite plays the same files;
// cases/README.md tells their form.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/golden.hpp"
#include "support/temporary_directory.hpp"

namespace domectl::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What a stream must hold: all of it, its start, or a piece of it; and
// what it must not hold.
struct Expected {
    enum class Kind { whole, starts, has };
    Kind kind = Kind::whole;
    // A stream that a case does not mention keeps this default, one empty text matched whole, so
    // output nobody expected fails the case.
    std::vector<std::string> texts{""};
    // Compared as written, without placed() filling in names such as {dir}. Empty means there is
    // nothing to look for.
    std::string lacks;
};

struct Case {
    std::string file;
    std::string name;
    std::vector<std::string> arguments;
    std::string input;
    bool input_from_file = false;
    // Name to content, written into the scratch folder before the run. Neither these contents nor
    // the input go through placed(); only the arguments and the expected texts do.
    std::map<std::string, std::string> files;
    Expected out;
    Expected err;
    bool out_to_full = false;
    int status = 0;
};

// A failing case is named by its file, its name and its arguments.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.file << ".json: " << c.name << ": domectl";
    // PrintToString puts each argument in quotes, so an empty one or one holding spaces can still
    // be told apart in the failure.
    for (const std::string& argument : c.arguments) {
        *out << " " << ::testing::PrintToString(argument);
    }
}

std::string read_whole(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A JSON string's code points are the bytes, U+0000 to U+00FF: the same
// reading as Python's latin-1, so a case means the same bytes to both runners.
std::string bytes_of(const json& value) {
    // The library hands strings over as UTF-8, so a code point from U+0080 to U+00FF arrives as
    // two bytes and has to be folded back into one.
    const std::string utf8 = value.get<std::string>();
    std::string bytes;
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        if (lead < 0x80) {
            bytes += static_cast<char>(lead);
        } else if ((lead == 0xC2 || lead == 0xC3) && at + 1 < utf8.size()) {
            const auto next = static_cast<unsigned char>(utf8[++at]);
            // The lead byte's low two bits become the top of the result, the next byte's low six
            // the rest. U+00E9 arrives as C3 A9: (C3 & 03) << 6 is C0, A9 & 3F is 29, together E9.
            bytes += static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F));
        } else {
            throw std::runtime_error("a character above U+00FF in " + utf8);
        }
    }
    return bytes;
}

// Spaces are skipped wherever they stand, so "01 90 6F" and "01906F" give the same three bytes.
std::string bytes_of_hex(const std::string& hex) {
    std::string bytes;
    std::string pair;
    for (const char c : hex) {
        if (c == ' ') {
            continue;
        }
        pair += c;
        if (pair.size() == 2) {
            bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
            pair.clear();
        }
    }
    // A digit left without its partner is an error, not a byte with a guessed half.
    if (!pair.empty()) {
        throw std::runtime_error("an odd number of hex digits: " + hex);
    }
    return bytes;
}

// Text given as a string, as pieces (a string, or a text repeated), as
// "hex" or as a "golden" file's name.
std::string content_of(const json& value) {
    if (value.is_string()) {
        return bytes_of(value);
    }
    if (value.is_array()) {
        std::string all;
        // Pieces go through this same function, so an array may hold strings, repeats, hex, golden
        // files or further arrays, all joined in order.
        for (const json& piece : value) {
            all += content_of(piece);
        }
        return all;
    }
    if (value.contains("repeat")) {
        std::string all;
        const std::string piece = bytes_of(value.at("repeat"));
        // A count of zero or less gives an empty text.
        for (int i = value.at("times").get<int>(); i > 0; --i) {
            all += piece;
        }
        return all;
    }
    if (value.contains("hex")) {
        return bytes_of_hex(value.at("hex").get<std::string>());
    }
    // The last form left: an object with none of the known keys makes at() throw, so a misspelt
    // form is not read as empty text.
    return golden(value.at("golden").get<std::string>());
}

// The exact key wins over "_starts", and that over "_has", so only one of the three is looked at;
// "_lacks" is read on its own and may accompany any of them or stand alone.
Expected expected_of(const json& entry, const std::string& stream) {
    Expected expected;
    auto texts = [](const json& value) {
        std::vector<std::string> all;
        // A single value is wrapped in an array so that one loop serves both forms. An array here
        // means separate texts, each of which must match; to join pieces into one text, nest a
        // second array inside.
        for (const json& text : value.is_array() ? value : json::array({value})) {
            all.push_back(content_of(text));
        }
        return all;
    };
    if (entry.contains(stream)) {
        // Here an array is one text given in pieces, unlike under "_starts" and "_has".
        expected.texts = {content_of(entry.at(stream))};
    } else if (entry.contains(stream + "_starts")) {
        expected.kind = Expected::Kind::starts;
        expected.texts = texts(entry.at(stream + "_starts"));
    } else if (entry.contains(stream + "_has")) {
        expected.kind = Expected::Kind::has;
        expected.texts = texts(entry.at(stream + "_has"));
    }
    if (entry.contains(stream + "_lacks")) {
        expected.lacks = bytes_of(entry.at(stream + "_lacks"));
    }
    return expected;
}

// The keys a case may have: the first column of the key table in the
// cases' README, the one place they are written.
std::set<std::string> case_keys() {
    const std::string readme = read_whole(fs::path(build_paths::cases_dir) / "README.md");
    // Matches a table row only when its first cell holds nothing but backquoted lower-case names
    // separated by a comma and a space; from "| `a`, `b` |" the second pattern then takes a and b.
    // Headings and rows of another form are passed over.
    static const std::regex row(R"(\n\| (`[a-z_]+`(?:, `[a-z_]+`)*) \|)");
    static const std::regex key("`([a-z_]+)`");
    std::set<std::string> keys;
    for (std::sregex_iterator at(readme.begin(), readme.end(), row), end; at != end; ++at) {
        const std::string cell = (*at)[1].str();
        for (std::sregex_iterator k(cell.begin(), cell.end(), key); k != end; ++k) {
            keys.insert((*k)[1].str());
        }
    }
    // These two are the keys all_cases() requires of a case. Without this check, a table that no
    // longer fits the pattern would show up as every key being unknown.
    if (!keys.contains("name") || !keys.contains("status")) {
        throw std::runtime_error("cases/README.md: no key table");
    }
    return keys;
}

// Runs while the tests are being registered, so an exception over a malformed file comes before
// any case has run.
std::vector<Case> all_cases() {
    std::vector<fs::path> paths;
    for (const fs::directory_entry& entry : fs::directory_iterator(build_paths::cases_dir)) {
        if (entry.path().extension() == ".json") {
            paths.push_back(entry.path());
        }
    }
    // A directory is listed in no particular order; sorting keeps the order of the cases the same
    // from run to run.
    std::sort(paths.begin(), paths.end());
    std::vector<Case> cases;
    for (const fs::path& path : paths) {
        const json document = json::parse(read_whole(path));
        for (const json& entry : document.at("cases")) {
            // A mistyped key would leave a stream unchecked.
            static const std::set<std::string> keys = case_keys();
            // Done before the platform is looked at, so the keys of cases skipped here are checked
            // as well.
            for (const auto& [key, value] : entry.items()) {
                if (!keys.contains(key)) {
                    throw std::runtime_error(path.string() + ": a case with the unknown key " +
                                             key);
                }
            }
            // A case that names no platform runs here too.
            if (entry.value("only", "posix") != "posix") {
                continue;
            }
            Case c;
            c.file = path.stem().string();
            c.name = entry.at("name").get<std::string>();
            for (const json& argument : entry.value("args", json::array())) {
                c.arguments.push_back(bytes_of(argument));
            }
            if (entry.contains("stdin")) {
                c.input = content_of(entry.at("stdin"));
            }
            c.input_from_file = entry.value("stdin_from", "pipe") == "file";
            // Held in a variable because items() only refers to the object it walks, which must
            // outlive the loop.
            const json files = entry.value("files", json::object());
            for (const auto& [name, content] : files.items()) {
                c.files[name] = content_of(content);
            }
            c.out = expected_of(entry, "stdout");
            c.err = expected_of(entry, "stderr");
            c.out_to_full = entry.value("stdout_to", "pipe") == "full";
            c.status = entry.at("status").get<int>();
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

// The places a case names: {dir} its scratch folder, {examples},
// {driver} and {not_a_driver} the libraries; {reason:TEXT} is the system's
// reason, TEXT here (the Wine suite takes any one-line reason, as {reason}
// is everywhere).
std::string placed(const std::string& text, const fs::path& dir) {
    // A bare {reason} has no colon, so it does not match and stays in the text for
    // matches_with_reasons(). Other words in braces stay too, and a {reason:TEXT} cannot hold a
    // closing brace.
    static const std::regex place(R"(\{(dir|examples|driver|not_a_driver|reason:([^}]*))\})");
    std::string result;
    // The end of the previous match. The text between matches is copied from the original, so what
    // is put in is not searched for places again.
    auto last = text.cbegin();
    for (std::sregex_iterator at(text.cbegin(), text.cend(), place), end; at != end; ++at) {
        const std::smatch& match = *at;
        result.append(last, match[0].first);
        const std::string name = match[1].str();
        if (name == "dir") {
            result += dir.string();
        } else if (name == "examples") {
            result += build_paths::examples_dir;
        } else if (name == "driver") {
            result += build_paths::driver_library;
        } else if (name == "not_a_driver") {
            result += build_paths::not_a_driver;
        } else {
            result += match[2].str();
        }
        last = match[0].second;
    }
    result.append(last, text.cend());
    return result;
}

// A system's reason: one line, without the message's own period.
const char kReason[] = "{reason}";

// Builds one regular expression from the wanted text: the literal parts are escaped, each {reason}
// becomes a pattern for a line's text, and the whole stream has to match.
bool matches_with_reasons(const std::string& actual, const std::string& wanted) {
    std::string pattern;
    std::size_t from = 0;
    for (std::size_t at; (at = wanted.find(kReason, from)) != std::string::npos;) {
        pattern += std::regex_replace(wanted.substr(from, at - from),
                                      std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
        // At least one character, no line break, and the last neither a period nor white space.
        // For "x: {reason}\n", "x: No such file\n" matches, while "x: No such file.\n" does not.
        pattern += R"([^\r\n]*[^.\s])";
        // sizeof counts the terminating null as well: 9 - 1 skips the 8 characters of the marker.
        from = at + sizeof kReason - 1;
    }
    pattern +=
        std::regex_replace(wanted.substr(from), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    return std::regex_match(actual, std::regex(pattern));
}

void check(const std::string& what, const std::string& actual, const Expected& expected,
           const fs::path& dir) {
    for (const std::string& text : expected.texts) {
        const std::string wanted = placed(text, dir);
        // Only a whole match gives {reason} its meaning; in a start or a piece it is compared
        // letter by letter.
        if (expected.kind == Expected::Kind::whole && wanted.find(kReason) != std::string::npos) {
            EXPECT_TRUE(matches_with_reasons(actual, wanted))
                << what << " is: " << actual << "\nnot: " << wanted;
            continue;
        }
        switch (expected.kind) {
        case Expected::Kind::whole:
            EXPECT_EQ(actual, wanted) << what;
            break;
        case Expected::Kind::starts:
            EXPECT_TRUE(actual.starts_with(wanted))
                << what << " starts otherwise: " << actual << "\nnot with: " << wanted;
            break;
        case Expected::Kind::has:
            EXPECT_NE(actual.find(wanted), std::string::npos)
                << what << " lacks: " << wanted << "\nit is: " << actual;
            break;
        }
    }
    // An empty text is found at position 0 of any output, so without this condition each case
    // without a "_lacks" would fail.
    if (!expected.lacks.empty()) {
        EXPECT_EQ(actual.find(expected.lacks), std::string::npos)
            << what << " holds: " << expected.lacks << "\nit is: " << actual;
    }
}

class CommandLineCase : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineCase, GivesTheExpectedOutputAndStatus) {
    const Case& c = GetParam();
    const TemporaryDirectory directory;
    // {dir} then stands for the path with symbolic links resolved, in the arguments and the
    // expected texts alike.
    const fs::path dir = fs::canonical(directory.path());
    for (const auto& [name, content] : c.files) {
        directory.file(name, content);
    }
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) {
        arguments.push_back(placed(argument, dir));
    }
    ChildOptions options;
    options.input = c.input;
    if (c.input_from_file) {
        // The input is written to a file in the scratch folder first, so that domectl gets a
        // regular file as its standard input instead of a pipe.
        options.input_fd =
            open(directory.file("standard input", c.input).c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (c.out_to_full) {
        // Each write to /dev/full fails with "no space left on device", which shows what domectl
        // does when its output cannot be written.
        options.output_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    }
    const ChildResult result = run_child(build_paths::domectl, arguments, options);
    for (const int fd : {options.input_fd, options.output_fd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    // These checks do not stop at the first failure, so a wrong status is reported together with
    // both streams.
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    check("standard output", result.out, c.out, dir);
    check("standard error", result.err, c.err, dir);
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.file + "_";
    for (const char c : info.param.name) {
        // The cast matters because isalnum is undefined for a negative char, such as a byte above
        // 0x7F where char is signed.
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineCase, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace
}  // namespace domectl::testing
