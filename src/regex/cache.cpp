// The compiled forms of expression texts used as values (a string where an expression is
// expected), kept by text so that a text used again is not compiled again. Bounded: the
// least recently used forms go first when too many or too large ones are held.
#include <cstring>
#include <list>
#include <string>
#include <unordered_map>

#include "regex/regex.h"

namespace orvik {

namespace {

// The compiled form depends only on the text after expansion ({n,m}, {name}), so that is
// the key: a text with `{` is expanded first, with the variables and fields as they are
// now. A text without `{` is its own expansion and is looked up as it is. The key's first
// byte tells expanded and unexpanded compiles apart (the option changes the form).
constexpr std::size_t kMaxEntries = 128;
// Sum of the key lengths held; a large alternation costs its automaton roughly in
// proportion to its text.
constexpr std::size_t kMaxBytes = std::size_t{8} << 20;

struct Entry {
    std::string key;
    CompiledRegex* regex;
};

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct KeyEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

struct Cache {
    std::list<Entry> order;  // most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator, KeyHash, KeyEqual> index;
    std::size_t bytes = 0;
    std::string key;  // scratch for building a key without allocating on every use
    // The entry used last: a text used again at once (a pattern variable tested on every
    // record) is found by one comparison, without copying or hashing a long text.
    std::list<Entry>::iterator last;
    bool has_last = false;

    void evict_last() {
        Entry& e = order.back();
        if (has_last && last == std::prev(order.end())) has_last = false;
        index.erase(e.key);
        bytes -= e.key.size();
        release_regex(e.regex);
        order.pop_back();
    }
};

Cache& cache() {
    static auto* c = new Cache();  // never destroyed: uses may come late in the exit path
    return *c;
}

}  // namespace

CompiledRegex* shared_regex(std::string_view text, const CompileOptions& options) {
    Cache& c = cache();
    const bool plain = !(options.expand && text.size() >= 3 && std::memchr(text.data(), '{', text.size()));
    if (plain && c.has_last) {
        const std::string& k = c.last->key;
        if (k.size() == text.size() + 1 && k[0] == (options.expand ? 'e' : 'p') &&
            std::memcmp(k.data() + 1, text.data(), text.size()) == 0) {
            retain_regex(c.last->regex);
            return c.last->regex;
        }
    }
    std::string& key = c.key;
    key.assign(1, options.expand ? 'e' : 'p');
    if (!plain) {
        std::string expanded = expand_expression_text(text, options);
        key.append(expanded);
    } else {
        key.append(text);
    }
    auto hit = c.index.find(std::string_view(key));
    if (hit != c.index.end()) {
        auto it = hit->second;
        if (it != c.order.begin()) c.order.splice(c.order.begin(), c.order, it);
        c.last = it;
        c.has_last = plain;
        retain_regex(it->regex);
        return it->regex;
    }
    CompiledRegex* regex = compile_regex(text, options);
    if (!regex) return nullptr;  // failures are not kept: each use reports its own
    retain_regex(regex);         // the caller's hold
    if (key.size() > kMaxBytes) return regex;  // too large to keep
    retain_regex(regex);  // the cache's hold
    c.order.push_front(Entry{key, regex});
    c.index.emplace(std::string_view(c.order.front().key), c.order.begin());
    c.bytes += key.size();
    c.last = c.order.begin();
    c.has_last = plain;
    while (c.order.size() > kMaxEntries || c.bytes > kMaxBytes) c.evict_last();
    return regex;
}

}  // namespace orvik
