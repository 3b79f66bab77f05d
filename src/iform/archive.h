// The two archives that walk the internal-form layout: one appends the items
// to a byte buffer (the writer), one takes them from a byte buffer into a
// stand-alone InternalForm (the dump tool; the loader builds on it). The
// parser never reads past the buffer or beyond a table limit: it stops and
// reports the file damaged instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "iform/layout.h"

namespace orvik {

class IformWriter {
public:
    bool reading() const { return false; }
    void section(Section) {}
    void header() { out.insert(out.end(), kIformHeader, kIformHeader + kIformHeaderSize); }
    void byte(uint8_t& b) { out.push_back(b); }
    void word(uint16_t& w) { put_word(w); }
    void dword(uint32_t& d) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(d >> (8 * i)));
    }
    void count(std::size_t& n, std::size_t) { put_word(static_cast<uint16_t>(n)); }
    void string(std::string& s) {
        put_word(static_cast<uint16_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    void raw(std::vector<uint8_t>& v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) out.push_back(i < v.size() ? v[i] : 0);
    }
    void action(ActionString*& a);
    void pattern(PatternString*& p);

    std::vector<uint8_t> out;

private:
    void put_word(uint16_t w) {
        out.push_back(static_cast<uint8_t>(w));
        out.push_back(static_cast<uint8_t>(w >> 8));
    }
};

// Reads into the InternalForm and Utility given to iform_layout. After a
// damaged item every further item reads as empty and `damaged` stays set.
class IformParser {
public:
    IformParser(const uint8_t* data, std::size_t size) : p_(data), size_(size) {}

    bool reading() const { return true; }
    void section(Section s) { current_section = s; }
    void header();
    void byte(uint8_t& b);
    void word(uint16_t& w);
    void dword(uint32_t& d);
    void count(std::size_t& n, std::size_t limit);
    void string(std::string& s);
    void raw(std::vector<uint8_t>& v, std::size_t n);
    void action(ActionString*& a);
    void pattern(PatternString*& p);

    Utility* owner = nullptr;  // where parsed strings are kept
    bool damaged = false;
    bool over_limit = false;   // a count word was beyond its table's limit
    Section current_section = Section::Header;
    std::size_t position() const { return pos_; }
    std::size_t size() const { return size_; }

private:
    bool take(std::size_t n);
    const uint8_t* p_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Parses a whole file image; false when it is not complete and consistent
// (wrong header, truncated, beyond a table limit, or bytes left over).
bool parse_internal_form(const std::vector<uint8_t>& bytes, InternalForm& f, Utility& u);

}  // namespace orvik
