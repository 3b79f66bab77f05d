// Shared helpers of the compiler and internal-form tests: a fresh compiler
// state per test, compiling text, hex byte strings, and the bytes of a
// statement inside a BEGIN action.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/state.h"
#include "driver/diag.h"
#include "values/cell.h"
#include "values/consts.h"
#include "values/vars.h"

namespace orvik::testing_support {

using Bytes = std::vector<uint8_t>;

// "0a 38 00" -> bytes; '#' starts a comment to the end of the line.
inline Bytes hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string w;
        while (words >> w) out.push_back(static_cast<uint8_t>(std::stoul(w, nullptr, 16)));
    }
    return out;
}

inline std::string to_hex(const Bytes& b) {
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < b.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", b[i]);
        if (i) s += ' ';
        s += buf;
    }
    return s;
}

// Everything the compiler touches, back to the state after start-up.
inline void fresh_compiler() { reset_compile_state(); }

inline void compile(const std::string& text) { compile_utility_text(text, true); }

inline Bytes piece(const ActionString* a, std::size_t i = 0) { return a->pieces.at(i); }

// The bytes of `statements` compiled as the body of a one-line BEGIN action,
// without the line marker, the braces and the two end codes around them.
inline Bytes statement_bytes(const std::string& statements) {
    fresh_compiler();
    compile("BEGIN { " + statements + " }");
    Bytes b = piece(g_utility.begin_actions.at(0));
    // 02 00 00 00 12 ... 13 11 11
    EXPECT_GE(b.size(), 8u);
    if (b.size() < 8) return {};
    return Bytes(b.begin() + 5, b.end() - 3);
}

// A file in the test's temporary directory.
inline std::string temp_file(const std::string& name, const std::string& content) {
    std::string path = ::testing::TempDir() + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return path;
}

}  // namespace orvik::testing_support
