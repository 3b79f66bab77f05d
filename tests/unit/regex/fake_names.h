// A NameSource over maps, standing in for the executor's variables and fields.
#pragma once

#include <map>
#include <string>

#include "regex/regex.h"

namespace orvik::test {

// Answers name lookups from two maps that a test fills directly; a key that is absent returns
// false and leaves the output argument as it was.
class FakeNames : public NameSource {
public:
    std::map<std::string, std::string> vars;
    std::map<long long, std::string> fields;

    bool variable_text(std::string_view name, std::string& text) override {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return false;
        text = it->second;
        return true;
    }
    bool variable_integer(std::string_view name, long long& value) override {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return false;
        // stoll reads a leading integer and ignores what follows, so "12abc" gives 12; text with
        // no number, or one too large for long long, throws instead of returning false.
        value = std::stoll(it->second);
        return true;
    }
    bool field_text(long long number, std::string& text) override {
        auto it = fields.find(number);
        if (it == fields.end()) return false;
        text = it->second;
        return true;
    }
};

}  // namespace orvik::test
