// SPDX-License-Identifier: Apache-2.0
#pragma once
// Expected listings kept in tools/tests/golden/, read byte for byte: the
// end-to-end tests here and the Wine suite check domectl against the same
// files.

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "support/build_paths.hpp"

namespace domectl::testing {

inline std::string golden(const std::string& name) {
    const std::string path = std::string(build_paths::golden_dir) + "/" + name;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace domectl::testing
