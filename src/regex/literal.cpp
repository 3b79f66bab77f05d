// Plain-string matchers: the first-byte scan for strings of 1 to 3 bytes, a skip-table
// search for longer ones, and a trie with failure links for sets. All of them report the
// leftmost occurrence, then the longest or shortest string there, then the first listed.
#include "regex/literal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <deque>

#include "regex/escape.h"
#include "regex/nfa.h"

namespace orvik::rx {

PrepareStatus prepare_literal(std::string_view text, uint32_t accept, LiteralString& out) {
    struct Open {
        uint8_t depth, index;
        std::size_t start;
    };
    out.bytes.clear();
    out.groups.clear();
    out.accept = accept;
    std::vector<Open> open;
    uint32_t count[10] = {};
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '(' && open.size() < 8 && count[open.size() + 1] < 32) {
            uint8_t depth = static_cast<uint8_t>(open.size() + 1);
            open.push_back({depth, static_cast<uint8_t>(++count[depth]), out.bytes.size()});
            ++i;
            continue;
        }
        if (c == ')' && !open.empty()) {
            Open g = open.back();
            open.pop_back();
            out.groups.push_back(GroupSpan{g.depth, g.index, g.start, out.bytes.size() - g.start});
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned char v = decode_escape(text, i, len);
        if (v == 0 && c == '\\') break;  // an escape of 0 ends the text
        out.bytes.push_back(static_cast<char>(v));
        i += len;
    }
    if (!open.empty()) return PrepareStatus::Unbalanced;
    std::sort(out.groups.begin(), out.groups.end(), [](const GroupSpan& a, const GroupSpan& b) {
        return a.depth != b.depth ? a.depth < b.depth : a.index < b.index;
    });
    return PrepareStatus::Ok;
}

// The trie of a set, completed into a transition table over the bytes the strings use:
// each node answers every byte, so the walk never backtracks.
struct LiteralSet::Trie {
    uint8_t cls[256] = {};
    uint32_t ncls = 1;
    std::vector<uint32_t> delta;    // node * ncls + class
    std::vector<uint32_t> out_len;  // longest string ending at this node (0: none)
    std::vector<uint32_t> out_str;  // its index
    int single_first = -1;          // the only byte that leaves the root, if just one
    std::size_t maxlen = 0;
    // For sets of moderate size: the same table indexed by byte, with kOut set on entries
    // whose target ends a string, so the walk is one lookup per byte.
    std::vector<uint32_t> wide;
    static constexpr uint32_t kOut = 0x80000000u;
};

LiteralSet::LiteralSet(std::vector<LiteralString> strings) : strings_(std::move(strings)) {
    if (strings_.size() >= 2)
        kind_ = MatcherKind::LiteralSet;
    else if (strings_.empty() || strings_[0].bytes.size() < 4)
        kind_ = MatcherKind::ShortLiteral;
    else
        kind_ = MatcherKind::LongLiteral;
    if (kind_ != MatcherKind::LiteralSet && !strings_.empty()) {
        // Scan for the byte of the string that is likely rarest in text, then compare.
        static const char order[] = "etaoinshrdlcumwfgypbvkjxqz";
        auto score = [](unsigned char c) {
            if (c == ' ') return 255;
            if (c >= 'a' && c <= 'z') return 200 - 7 * static_cast<int>(std::strchr(order, c) - order);
            if (c >= 'A' && c <= 'Z') return 60 - 2 * static_cast<int>(std::strchr(order, c + 32) - order);
            if (c >= '0' && c <= '9') return 100;
            if (c == '.' || c == ',' || c == '\n' || c == '\t') return 120;
            return 20;
        };
        const std::string& str = strings_[0].bytes;
        for (std::size_t i = 1; i < str.size(); ++i)
            if (score(static_cast<unsigned char>(str[i])) < score(static_cast<unsigned char>(str[rare_]))) rare_ = i;
    }
}

LiteralSet::~LiteralSet() = default;

LiteralSet::Trie& LiteralSet::trie(bool fold) {
    std::unique_ptr<Trie>& tp = tries_[fold ? 1 : 0];
    if (tp) return *tp;
    tp = std::make_unique<Trie>();
    Trie& T = *tp;
    auto key = [&](unsigned char c) { return fold ? fold_byte(c) : c; };
    bool used[256] = {};
    for (const LiteralString& s : strings_)
        for (char c : s.bytes) used[key(static_cast<unsigned char>(c))] = true;
    for (unsigned b = 0; b < 256; ++b)
        if (used[b]) T.cls[b] = static_cast<uint8_t>(T.ncls++ & 0xFF);
    if (T.ncls > 256) T.ncls = 256;  // 255 distinct bytes: one class each, 0 for the rest
    if (fold)
        for (unsigned b = 'A'; b <= 'Z'; ++b) T.cls[b] = T.cls[b + 32];
    const uint32_t n = T.ncls;
    std::vector<uint32_t> own_len(1, 0), own_str(1, 0);
    T.delta.assign(n, kNone);
    for (std::size_t i = 0; i < strings_.size(); ++i) {
        const std::string& s = strings_[i].bytes;
        if (s.empty()) continue;  // an empty string never matches
        T.maxlen = std::max(T.maxlen, s.size());
        uint32_t node = 0;
        for (char ch : s) {
            uint32_t k = T.cls[static_cast<unsigned char>(ch)];
            std::size_t at = static_cast<std::size_t>(node) * n + k;
            if (T.delta[at] == kNone) {
                uint32_t child = static_cast<uint32_t>(own_len.size());
                own_len.push_back(0);
                own_str.push_back(0);
                T.delta[at] = child;
                T.delta.resize(T.delta.size() + n, kNone);
            }
            node = T.delta[static_cast<std::size_t>(node) * n + k];
        }
        if (own_len[node] == 0) {  // a duplicate keeps the first
            own_len[node] = static_cast<uint32_t>(s.size());
            own_str[node] = static_cast<uint32_t>(i);
        }
    }
    std::size_t nodes = own_len.size();
    std::vector<uint32_t> fail(nodes, 0);
    T.out_len.assign(nodes, 0);
    T.out_str.assign(nodes, 0);
    std::deque<uint32_t> queue;
    int firsts = 0;
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t& d = T.delta[k];
        if (d == kNone) {
            d = 0;
        } else {
            fail[d] = 0;
            queue.push_back(d);
            ++firsts;
            T.single_first = static_cast<int>(k);
        }
    }
    if (firsts == 1) {  // translate the class back to its byte, if only one byte has it
        int byte = -1, count = 0;
        for (unsigned b = 0; b < 256; ++b)
            if (T.cls[b] == static_cast<uint32_t>(T.single_first)) {
                byte = static_cast<int>(b);
                ++count;
            }
        T.single_first = count == 1 ? byte : -1;
    } else {
        T.single_first = -1;
    }
    while (!queue.empty()) {
        uint32_t u = queue.front();
        queue.pop_front();
        T.out_len[u] = own_len[u] ? own_len[u] : T.out_len[fail[u]];
        T.out_str[u] = own_len[u] ? own_str[u] : T.out_str[fail[u]];
        for (uint32_t k = 0; k < n; ++k) {
            std::size_t at = static_cast<std::size_t>(u) * n + k;
            uint32_t v = T.delta[at];
            uint32_t via = T.delta[static_cast<std::size_t>(fail[u]) * n + k];
            if (v != kNone) {
                fail[v] = via;
                queue.push_back(v);
            } else {
                T.delta[at] = via;
            }
        }
    }
    if (nodes <= 4096) {
        T.wide.resize(nodes * 256);
        for (std::size_t u = 0; u < nodes; ++u)
            for (unsigned b = 0; b < 256; ++b) {
                uint32_t v = T.delta[u * n + T.cls[b]];
                T.wide[(u << 8) | b] = v | (T.out_len[v] ? Trie::kOut : 0);
            }
    }
    return T;
}

namespace {
bool equal_bytes(const unsigned char* a, const std::string& s, std::size_t from, std::size_t len, bool fold) {
    if (!fold) return std::memcmp(a, s.data() + from, len) == 0;
    for (std::size_t i = 0; i < len; ++i)
        if (fold_byte(a[i]) != fold_byte(static_cast<unsigned char>(s[from + i]))) return false;
    return true;
}
}  // namespace

bool g_general_literal_scan = false;

// Tests the string's rarest byte and one more of its bytes at sixteen
// starting places at once, then compares the whole string only where both
// agree: on short lines (a record) this costs a few instructions per place,
// where the memchr per occurrence of one byte costs a call each.
bool LiteralSet::search_blocks(const unsigned char* t, std::size_t pos, std::size_t end, LiteralHit& hit,
                               bool& decided) const {
    decided = false;
#if defined(__SSE2__)
    const std::string& s = strings_[0].bytes;
    const std::size_t len = s.size();
    if (len < 2 || end - pos < len + 15) return false;
    const std::size_t k1 = rare_;
    const std::size_t k2 = k1 == len - 1 ? 0 : len - 1;
    const __m128i a = _mm_set1_epi8(static_cast<char>(s[k1]));
    const __m128i b = _mm_set1_epi8(static_cast<char>(s[k2]));
    const std::size_t last = end - len;  // the last place a match can start
    decided = true;
    std::size_t i = pos;
    for (;;) {
        // The last block is moved back to end at `last`: it tests places again
        // that the one before rejected, which leaves the leftmost hit first.
        if (i + 15 > last) i = last - 15;
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + k1));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + k2));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(y, b))));
        while (mask) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(t + at, s.data(), len) == 0) {
                hit = {at, len, 0};
                return true;
            }
            mask &= mask - 1;
        }
        if (i + 15 >= last) return false;
        i += 16;
    }
#else
    (void)t, (void)pos, (void)end, (void)hit;
    return false;
#endif
}

bool LiteralSet::search_single(const unsigned char* t, std::size_t pos, std::size_t end, bool fold,
                               LiteralHit& hit) {
    const std::string& s = strings_[0].bytes;
    const std::size_t len = s.size();
    if (len == 0 || end < pos + len) return false;
    if (!fold && !g_general_literal_scan) {
        bool decided;
        bool found = search_blocks(t, pos, end, hit, decided);
        if (decided) return found;
    }
    const std::size_t k = rare_;
    const unsigned char c0 = static_cast<unsigned char>(s[k]);
    const unsigned char c1 = fold ? other_case(c0) : c0;
    const std::size_t last = end - len + k;  // the last place the scanned byte can be
    std::size_t na = 0, nb = 0;               // next occurrence of each case form
    bool have_a = false, have_b = c1 == c0;
    std::size_t q = pos + k;
    while (q <= last) {
        if (!have_a || na < q) {
            const void* f = std::memchr(t + q, c0, last + 1 - q);
            na = f ? static_cast<std::size_t>(static_cast<const unsigned char*>(f) - t) : end;
            have_a = true;
        }
        if (c1 != c0 && (!have_b || nb < q)) {
            const void* f = std::memchr(t + q, c1, last + 1 - q);
            nb = f ? static_cast<std::size_t>(static_cast<const unsigned char*>(f) - t) : end;
            have_b = true;
        }
        q = c1 != c0 ? std::min(na, nb) : na;
        if (q > last) break;
        if ((fold ? fold_byte(t[q - k]) == fold_byte(static_cast<unsigned char>(s[0]))
                  : t[q - k] == static_cast<unsigned char>(s[0])) &&
            equal_bytes(t + q - k, s, 0, len, fold)) {
            hit = {q - k, len, 0};
            return true;
        }
        ++q;
    }
    return false;
}

bool LiteralSet::prefix_at_end(const unsigned char* t, std::size_t pos, std::size_t end, bool fold) const {
    const std::string& s = strings_[0].bytes;
    if (s.size() < 2) return false;
    std::size_t most = std::min(s.size() - 1, end - pos);
    if (most == 0) return false;
    unsigned char c0 = static_cast<unsigned char>(s[0]);
    if (!std::memchr(t + end - most, c0, most) && (!fold || !std::memchr(t + end - most, other_case(c0), most)))
        return false;  // the string's first byte is not among the last bytes
    if (most > 256) return true;  // long strings: assume it might
    for (std::size_t k = most; k >= 1; --k)
        if (equal_bytes(t + end - k, s, 0, k, fold)) return true;
    return false;
}

bool LiteralSet::search(const unsigned char* t, std::size_t pos, std::size_t end, bool longest, bool fold,
                        LiteralHit& hit, bool& reached_end, bool want_end) {
    reached_end = false;
    if (pos > end || strings_.empty()) return false;
    if (kind_ != MatcherKind::LiteralSet) {
        bool found = search_single(t, pos, end, fold, hit);
        if (!found && want_end) reached_end = prefix_at_end(t, pos, end, fold);
        return found;
    }
    Trie& T = trie(fold);
    uint32_t st = 0;
    std::size_t q = pos;
    bool have = false;
    std::size_t best_start = 0, best_len = 0;
    uint32_t best_str = 0;
    auto found = [&](uint32_t node) {
        uint32_t L = T.out_len[node];
        std::size_t s = q - L;
        if (!have || s < best_start || (longest && s == best_start && L > best_len)) {
            have = true;
            best_start = s;
            best_len = L;
            best_str = T.out_str[node];
        }
    };
    if (!T.wide.empty()) {
        const uint32_t* W = T.wide.data();
        // Until the first string ends: one lookup per byte (a memchr jump from the root
        // when only one byte can start a string).
        while (q < end && !have) {
            if (T.single_first >= 0 && st == 0) {
                const void* f = std::memchr(t + q, T.single_first, end - q);
                if (!f) {
                    q = end;
                    break;
                }
                q = static_cast<std::size_t>(static_cast<const unsigned char*>(f) - t);
            }
            uint32_t e = W[(static_cast<std::size_t>(st) << 8) | t[q]];
            ++q;
            st = e & ~Trie::kOut;
            if (e & Trie::kOut) found(st);
        }
        // Then only as far as a string that starts no later could still end.
        while (have && q < end && st != 0 && q < best_start + T.maxlen) {
            uint32_t e = W[(static_cast<std::size_t>(st) << 8) | t[q]];
            ++q;
            st = e & ~Trie::kOut;
            if (e & Trie::kOut) found(st);
        }
    } else {
        const uint32_t* D = T.delta.data();
        const uint32_t n = T.ncls;
        while (q < end) {
            if (st == 0) {
                if (have) break;
                while (q < end && D[T.cls[t[q]]] == 0) ++q;
                if (q >= end) break;
            }
            st = D[static_cast<std::size_t>(st) * n + T.cls[t[q]]];
            ++q;
            if (T.out_len[st]) found(st);
            if (have && q >= best_start + T.maxlen) break;
        }
    }
    reached_end = q >= end && st != 0;
    if (!have) return false;
    hit = {best_start, best_len, best_str};
    return true;
}

}  // namespace orvik::rx

namespace orvik {
void set_general_literal_scan(bool on) { rx::g_general_literal_scan = on; }
}  // namespace orvik
