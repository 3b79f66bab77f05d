// A test fixture for the input library: temporary input files, the special
// variables back at their initial values around every test, and helpers that
// assign a variable or a field the way the assignment operator does.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input/fields.h"
#include "input/input.h"
#include "input/record.h"
#include "input/search.h"
#include "input/stream.h"
#include "values/consts.h"
#include "values/vars.h"

namespace orvik {

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_variables();
        input_init();
        char tmpl[] = "/tmp/orvik-input-XXXXXX";
        dir_ = mkdtemp(tmpl);
        reset();
    }
    void TearDown() override {
        close_current_input();
        close_all_inputs();
        reset();
        set_input_buffer_size(256 * 1024);
        std::filesystem::remove_all(dir_);
    }

    static void reset() {
        cell_set_regex(builtin_cell(V_FS), kRegexFsDefault);
        cell_set_regex(builtin_cell(V_RS), kRegexUnixRs);
        cell_set_text(builtin_cell(V_OFS), " ");
        cell_set_char(builtin_cell(V_FIELDFILL), ' ');
        for (BuiltinVar v : {V_RETAIN_FS, V_DELAY_INPUT_PARSE, V_IGNORECASE, V_FILE_SEARCH,
                             V_SPAN_RECORDS, V_NR, V_FNR, V_RECLEN, V_ECHO_INPUT})
            cell_set_int(builtin_cell(v), 0);
        cell_set_int(builtin_cell(V_LONGEST_EXP), 1);
        cell_set_empty(builtin_cell(V_FIELDWIDTHS));
        g_record_length = 0;
        g_echo_input = false;
        input_variables_changed();
        reset_record_state();
        reset_record_counters();
    }

    // A file in the test's directory; returns its path.
    std::string file(const std::string& name, const std::string& content) {
        std::string p = dir_ + "/" + name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

    // Assigns through the hook as the assignment operator does.
    static void assign(BuiltinVar v, std::string_view text) {
        Cell* c = builtin_cell(v);
        cell_set_text(c, text);
        special_assigned(c);
    }
    static void assign_int(BuiltinVar v, int32_t n) {
        Cell* c = builtin_cell(v);
        cell_set_int(c, n);
        special_assigned(c);
    }
    static void assign_field(long long n, std::string_view text) {
        Cell* c = field_cell(n);
        cell_set_text(c, text);
        special_assigned(c);
    }

    static std::string text(Cell* c) {
        std::string s;
        return std::string(cell_to_text(c, s));
    }
    static std::string field(long long n) { return text(field_cell(n)); }
    static std::string var(BuiltinVar v) { return text(builtin_cell(v)); }

    // All fields of the current record, joined with '|'.
    static std::string fields() {
        std::string out;
        for (uint32_t k = 1; k <= field_count(); ++k) out += (k > 1 ? "|" : "") + field(k);
        return out;
    }

    // Every record of a file read by the record loop, with its RT, as
    // "record<RT>" pieces.
    std::vector<std::string> records(const std::string& path) {
        open_input(path);
        update_counters(nullptr);
        std::vector<std::string> out;
        while (get_record()) out.push_back(std::string(record_text()) + "<" + var(V_RT) + ">");
        update_counters(nullptr);
        close_current_input();
        return out;
    }

    std::string dir_;
};

}  // namespace orvik
