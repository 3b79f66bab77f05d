// The writing and parsing archives of the internal-form layout.
#include "iform/archive.h"

#include <cstring>

namespace orvik {

// Writes a piece count, then a length and the bytes for each piece. A null action is written as
// count 0, which the parser turns back into null. Counts and lengths are 16-bit words, so values
// above 65535 do not fit.
void IformWriter::action(ActionString*& a) {
    if (!a) {
        put_word(0);
        return;
    }
    std::size_t n = counted_pieces(*a);
    put_word(static_cast<uint16_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<uint8_t>& piece = a->pieces[i];
        put_word(static_cast<uint16_t>(piece.size()));
        out.insert(out.end(), piece.begin(), piece.end());
    }
}

void IformWriter::pattern(PatternString*& p) {
    // Up to its end code, found by walking the codes: an operand byte of
    // value 17 (a line number, an index) is no end code.
    std::size_t n = p ? pattern_length(p->data(), p->size()) : 0;
    put_word(static_cast<uint16_t>(n));
    if (n) out.insert(out.end(), p->begin(), p->begin() + static_cast<std::ptrdiff_t>(n));
}

bool IformParser::take(std::size_t n) {
    // Subtracting avoids the overflow that pos_ + n could have. Once set, `damaged` makes later
    // reads fail as well, so callers need not check after each one.
    if (damaged || n > size_ - pos_) {
        damaged = true;
        return false;
    }
    return true;
}

void IformParser::header() {
    if (!take(kIformHeaderSize) || std::memcmp(p_ + pos_, kIformHeader, kIformHeaderSize) != 0) {
        damaged = true;
        return;
    }
    pos_ += kIformHeaderSize;
}

void IformParser::byte(uint8_t& b) {
    b = 0;
    if (!take(1)) return;
    b = p_[pos_++];
}

void IformParser::word(uint16_t& w) {
    w = 0;
    if (!take(2)) return;
    // Low byte first: 0x34 0x12 reads as 0x1234.
    w = static_cast<uint16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
    pos_ += 2;
}

void IformParser::dword(uint32_t& d) {
    d = 0;
    if (!take(4)) return;
    for (int i = 3; i >= 0; --i) d = (d << 8) | p_[pos_ + i];
    pos_ += 4;
}

void IformParser::count(std::size_t& n, std::size_t limit) {
    uint16_t w;
    word(w);
    n = w;
    if (n > limit && !damaged) {
        damaged = true;
        // Tells a count above its limit from input that merely ended early; n becomes 0 in both
        // cases, so loops over it do nothing.
        over_limit = true;
        n = 0;
    }
    if (damaged) n = 0;
}

void IformParser::string(std::string& s) {
    uint16_t n;
    word(n);
    s.clear();
    if (!take(n)) return;
    s.assign(reinterpret_cast<const char*>(p_ + pos_), n);
    pos_ += n;
}

void IformParser::raw(std::vector<uint8_t>& v, std::size_t n) {
    // Sized before the check, so the vector holds n zero bytes even when the input is too short.
    v.assign(n, 0);
    if (!take(n)) return;
    std::memcpy(v.data(), p_ + pos_, n);
    pos_ += n;
}

void IformParser::action(ActionString*& a) {
    a = nullptr;
    uint16_t n;
    word(n);
    if (damaged || n == 0) return;
    ActionString s;
    for (uint16_t i = 0; i < n; ++i) {
        uint16_t len;
        word(len);
        // A short piece drops those already read and leaves the action null.
        if (!take(len)) return;
        s.pieces.emplace_back(p_ + pos_, p_ + pos_ + len);
        pos_ += len;
    }
    a = owner->own(std::move(s));
}

void IformParser::pattern(PatternString*& p) {
    p = nullptr;
    uint16_t n;
    word(n);
    if (!take(n)) return;
    PatternString s(p_ + pos_, p_ + pos_ + n);
    // The parsed pattern gets a zero byte after the stored codes, so length 0 yields a one-byte
    // pattern, not null.
    s.push_back(0);
    pos_ += n;
    p = owner->own(std::move(s));
}

bool parse_internal_form(const std::vector<uint8_t>& bytes, InternalForm& f, Utility& u) {
    IformParser ar(bytes.data(), bytes.size());
    ar.owner = &u;
    f.utility = &u;
    iform_layout(ar, f);
    // Damage does not stop the layout, so the form may be partly filled on failure. Bytes left
    // over after it also fail the parse.
    return !ar.damaged && ar.position() == ar.size();
}

}  // namespace orvik
