// The lazy deterministic automaton: subset construction over the byte alphabet, one
// state at a time as matching needs it, so overlapping classes always resolve correctly.
// Threads carry the paired-class position, so pairing is exact per path.
#include "regex/dfa.h"

#include <algorithm>

namespace orvik::rx {

// Builds matching states only when they are asked for. A state is a sorted set of NFA threads,
// stored in pool_ and turned into an id by intern; compute steps such a set over one byte, closes
// it over the non-consuming edges and records the resulting id in table_. The functions bol and
// eol do the same for line boundaries. The state builders share scratch vectors such as seeds_ and
// key_, so the order in which they are filled matters. When a limit is reached flush discards
// every state, so code that holds an id across intern compares flushes_ before writing through it.
std::size_t g_dfa_max_states = 10000;
// Counted in threads of 8 bytes each, summed over the keys of the held states: the base allows 32
// MiB of key data.
std::size_t g_dfa_max_threads = std::size_t{4} << 20;

namespace {
// The node is in the high half, so sorting threads orders them by node first. A pair value of 0
// means no member is pending; i + 1 means that member i was matched and must be met again.
inline uint64_t thread(uint32_t node, uint32_t pair) { return (uint64_t{node} << 32) | pair; }
inline uint32_t node_of(uint64_t t) { return static_cast<uint32_t>(t >> 32); }
inline uint32_t pair_of(uint64_t t) { return static_cast<uint32_t>(t); }

// With n equal to 0 the pointer is not read, which lets flush hash the empty key from a null
// pointer.
uint64_t hash_key(const uint64_t* k, std::size_t n) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= k[i] + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xFF51AFD7ED558CCDull;
    }
    return h ^ (h >> 29);
}
}  // namespace

// The order of the steps matters: mark_ must be sized before closure runs, make_classes must run
// before the per-class idle caches are sized, and strip_ must be settled before flush, which reads
// it.
Dfa::Dfa(const Nfa& nfa, bool fold, bool unanchored) : nfa_(nfa), fold_(fold), unanchored_(unanchored) {
    // A large automaton (thousands of words) visits states in proportion to its size:
    // its cache holds more of them (and their threads), up to six times the base.
    const std::size_t scale = std::clamp<std::size_t>(nfa_.nodes.size() / 16384, 1, 6);
    // For example, 40000 nodes give 40000 / 16384 = 2, so the default bases become 20000 states
    // and 8 Mi threads.
    max_states_ = g_dfa_max_states * scale;
    max_threads_ = g_dfa_max_threads * scale;
    mark_.assign(nfa_.nodes.size(), 0);
    make_classes();
    // The start threads, and what they tell before any state exists.
    seeds_.clear();
    for (uint32_t e : nfa_.entries) seeds_.push_back(thread(e, 0));
    bool saved = unanchored_;
    unanchored_ = false;  // the start closure keeps its stop nodes
    closure(seeds_, start_key_);
    unanchored_ = saved;
    bool any_other = false;
    // start_key_ comes sorted from closure, so idle_ is filled in sorted order too; the set union
    // in full_key depends on that. Bol, Final and Stop threads are not idle threads.
    for (uint64_t t : start_key_) {
        const NfaNode& nd = nfa_.nodes[node_of(t)];
        switch (nd.kind) {
            case NodeKind::Byte:
                for (int k = 0; k < 4; ++k) first_bytes_.w[k] |= set_of(nd.arg).w[k];
                any_other = true;
                idle_.push_back(t);
                break;
            case NodeKind::Pair: {
                const PairClass& pc = nfa_.pairs[nd.arg];
                for (unsigned char c : pc.members) {
                    first_bytes_.set(c);
                    if (fold_) first_bytes_.set(other_case(c));
                }
                any_other = true;
                idle_.push_back(t);
                break;
            }
            case NodeKind::Eol:
                start_has_eol_ = true;
                any_other = true;
                idle_.push_back(t);
                break;
            default:
                break;
        }
    }
    start_anchored_ = !any_other;
    // An unanchored search can begin a match at any byte, so the idle threads belong to every
    // state. With strip_ set they are left out of the stored keys and put back by full_key and
    // compute where needed.
    strip_ = unanchored_ && !idle_.empty();
    idle_node_.assign(strip_ ? nfa_.nodes.size() : 0, 0);
    for (uint64_t t : idle_) {
        if (strip_) idle_node_[node_of(t)] = 1;  // start threads have no pair position
        NodeKind k = nfa_.nodes[node_of(t)].kind;
        if (k == NodeKind::Eol) idle_eol_ = true;
        else idle_live_ = true;
    }
    // One slot for each byte class, filled by idle_step on first use.
    idle_steps_.assign(class_bytes_.size(), {});
    idle_step_ready_.assign(class_bytes_.size(), 0);
    int count = 0;
    for (unsigned b = 0; b < 256; ++b)
        if (first_bytes_.test(b)) {
            single_first_ = static_cast<int>(b);
            ++count;
        }
    // A byte stays in single_first_ only when it is the sole possible first byte: {a} leaves 97,
    // while {A, a} counts two and gives -1.
    if (count != 1) single_first_ = -1;
    flush();
}

// Starts with all bytes in one class and splits it by each set that an edge can test. There are at
// most 256 non-empty classes, so a class number fits the uint8_t of class_of_.
void Dfa::make_classes() {
    // Bytes that every edge treats alike share a class; a transition computed for one
    // byte is stored for its whole class.
    uint32_t cls[256] = {};
    uint32_t count = 1;
    std::vector<uint32_t> remap;
    // Splits each class into the bytes outside and inside the set, numbering the new classes in
    // order of first appearance. Example: after [a-c] the classes are 0 for the others and 1 for
    // a, b, c; refining by {b} gives a and c the key 2 and b the key 3, which become classes 1 and
    // 2.
    auto refine = [&](auto&& in_set) {
        remap.assign(static_cast<std::size_t>(count) * 2, kNone);
        uint32_t next = 0;
        for (unsigned b = 0; b < 256; ++b) {
            uint32_t key = cls[b] * 2 + (in_set(b) ? 1 : 0);
            if (remap[key] == kNone) remap[key] = next++;
            cls[b] = remap[key];
        }
        count = next;
    };
    // Only sets that some Byte node refers to may split classes; the others would add classes
    // without changing a transition.
    std::vector<bool> used(nfa_.exact.size(), false);
    for (const NfaNode& nd : nfa_.nodes)
        if (nd.kind == NodeKind::Byte) used[nd.arg] = true;
    for (std::size_t i = 0; i < used.size(); ++i)
        if (used[i]) refine([&](unsigned b) { return set_of(static_cast<uint32_t>(i)).test(b); });
    for (const PairClass& pc : nfa_.pairs) {
        // Each member is split off alone, because step records which member was matched: two
        // members in one class would share a transition although they lead to different pair
        // positions.
        for (unsigned char c : pc.members) {
            refine([&](unsigned b) { return b == c; });
            unsigned char o = other_case(c);
            refine([&](unsigned b) { return b == o; });
        }
    }
    class_bytes_.assign(count, {});
    for (unsigned b = 0; b < 256; ++b) {
        class_of_[b] = static_cast<uint8_t>(cls[b]);
        class_bytes_[cls[b]].push_back(static_cast<uint8_t>(b));
    }
}

// Leaves only the dead state, id 0. Earlier ids and spans into pool_ become invalid, but
// idle_steps_ survives because it holds threads, not ids. The constructor's call finds no states
// and so is not counted in flushes_.
void Dfa::flush() {
    if (!states_.empty()) ++flushes_;
    states_.clear();
    pool_.clear();
    stop_pool_.clear();
    table_.clear();
    // A bucket holds id + 1, with 0 meaning empty. The bucket count must stay a power of two,
    // since positions are taken with a mask.
    buckets_.assign(1024, 0);
    start_ = start_line_ = kUnknown;
    states_.push_back(State{});  // the dead state
    table_.assign(256, kDead);
    // With the idle threads left out of the keys, the empty key is the state of only the
    // idle threads, never the dead state (which an unanchored search cannot reach then).
    if (strip_) return;
    // Registers the empty key as state 0, so that a step which leaves no thread is interned as the
    // dead state.
    std::size_t h = hash_key(nullptr, 0) & (buckets_.size() - 1);
    buckets_[h] = 1;
}

// Follows Split and Stop edges, which consume nothing, and collects the remaining threads in
// `out`. The two vectors must be distinct, as `out` is cleared before `seeds` is read.
void Dfa::closure(std::vector<uint64_t>& seeds, std::vector<uint64_t>& out) {
    out.clear();
    // A new generation makes all old marks stale without clearing mark_. When the counter wraps to
    // 0 the marks are really cleared, or very old ones could pass for current.
    if (++mark_gen_ == 0) {
        std::fill(mark_.begin(), mark_.end(), 0);
        mark_gen_ = 1;
    }
    visited_pairs_.clear();
    stack_.assign(seeds.begin(), seeds.end());
    while (!stack_.empty()) {
        uint64_t t = stack_.back();
        stack_.pop_back();
        uint32_t n = node_of(t), p = pair_of(t);
        // One mark per node is enough for threads without a pair position. The same node with
        // positions 1 and 2 is two different threads, so those are compared whole.
        if (p == 0) {
            if (mark_[n] == mark_gen_) continue;
            mark_[n] = mark_gen_;
        } else {
            if (std::find(visited_pairs_.begin(), visited_pairs_.end(), t) != visited_pairs_.end()) continue;
            visited_pairs_.push_back(t);
        }
        const NfaNode& nd = nfa_.nodes[n];
        switch (nd.kind) {
            case NodeKind::Split:
                if (nd.out2 != kNone) stack_.push_back(thread(nd.out2, p));
                if (nd.out != kNone) stack_.push_back(thread(nd.out, p));
                break;
            // The walk continues past a Stop node in either mode; only an anchored automaton also
            // keeps the node itself in the set.
            case NodeKind::Stop:
                if (!unanchored_) out.push_back(t);
                if (nd.out != kNone) stack_.push_back(thread(nd.out, p));
                break;
            default:
                out.push_back(t);
                break;
        }
    }
    // Sorting gives each set a single form, so that intern can compare keys element by element.
    std::sort(out.begin(), out.end());
}

// With strip_ set, sets that differ only in idle threads become the same key and therefore share
// one state. A thread with a pending pair member is kept even on an idle node, since it is not a
// start thread.
void Dfa::add_idle(std::vector<uint64_t>& key) {
    if (!unanchored_ || idle_.empty()) return;
    if (strip_) {  // implied by every key: take them out (a test per thread, not a walk of idle_)
        key.erase(std::remove_if(key.begin(), key.end(),
                                 [&](uint64_t t) { return pair_of(t) == 0 && idle_node_[node_of(t)]; }),
                  key.end());
        return;
    }
    std::size_t n = key.size();
    key.insert(key.end(), idle_.begin(), idle_.end());
    std::inplace_merge(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(n), key.end());
    key.erase(std::unique(key.begin(), key.end()), key.end());
}

// Returns the id of the state for a sorted, duplicate-free key, making the state if needed. The id
// carries kSpecial when the state is dead, accepting or has stops, so a caller can test one bit
// instead of reading the State.
uint32_t Dfa::intern(std::vector<uint64_t>& key) {
    uint64_t h = hash_key(key.data(), key.size());
    std::size_t mask = buckets_.size() - 1;
    std::size_t at = h & mask;
    while (buckets_[at] != 0) {
        uint32_t id = buckets_[at] - 1;
        const State& st = states_[id];
        if (st.key_len == key.size() && std::equal(key.begin(), key.end(), pool_.begin() + st.key_off)) {
            bool special = id == 0 || st.accept_final != kNone || st.stop_len != 0;
            return id | (special ? kSpecial : 0);
        }
        at = (at + 1) & mask;
    }
    if (states_.size() >= max_states_ || pool_.size() + key.size() > max_threads_) {
        flush();  // every id held so far is gone; only the new state will be valid
        return intern(key);
    }
    State st;
    st.key_off = static_cast<uint32_t>(pool_.size());
    st.key_len = static_cast<uint32_t>(key.size());
    st.stop_off = static_cast<uint32_t>(stop_pool_.size());
    pool_.insert(pool_.end(), key.begin(), key.end());
    for (uint64_t t : key) {
        const NfaNode& nd = nfa_.nodes[node_of(t)];
        switch (nd.kind) {
            case NodeKind::Final:
                // When several expressions end here, the lowest Final argument is kept.
                st.accept_final = std::min(st.accept_final, nd.arg);
                break;
            case NodeKind::Stop:
                stop_pool_.push_back(nd.arg);
                break;
            case NodeKind::Bol:
                st.has_bol = true;
                break;
            case NodeKind::Eol:
                st.has_eol = true;
                break;
            case NodeKind::Byte:
            case NodeKind::Pair:
                st.live = true;
                break;
            default:
                break;
        }
    }
    st.stop_len = static_cast<uint32_t>(stop_pool_.size()) - st.stop_off;
    // The stripped threads are missing from the key, so what they contribute is added here. They
    // are only Byte, Pair and Eol threads, so no accept or stop can be lost.
    if (strip_) {
        st.live = st.live || idle_live_;
        st.has_eol = st.has_eol || idle_eol_;
    }
    uint32_t id = static_cast<uint32_t>(states_.size());
    states_.push_back(st);
    // Each state owns 256 consecutive entries, starting at id << 8; kUnknown marks those not
    // computed yet.
    table_.resize(table_.size() + 256, kUnknown);
    // The key pointer may move with pool_; place the id in the bucket found above.
    buckets_[at] = id + 1;
    // Keeps the table at most half full, so probing always meets an empty bucket. With 1024
    // buckets, the 513th state doubles it to 2048.
    if (states_.size() * 2 > buckets_.size()) {  // grow and rehash
        std::vector<uint32_t> old;
        old.swap(buckets_);
        buckets_.assign(old.size() * 2, 0);
        std::size_t m = buckets_.size() - 1;
        for (uint32_t v : old) {
            if (v == 0) continue;
            const State& s2 = states_[v - 1];
            std::size_t a = hash_key(pool_.data() + s2.key_off, s2.key_len) & m;
            while (buckets_[a] != 0) a = (a + 1) & m;
            buckets_[a] = v;
        }
    }
    bool special = st.accept_final != kNone || st.stop_len != 0;
    return id | (special ? kSpecial : 0);
}

// For an unanchored search the key starts as idle_ and add_idle strips it to the empty key, which
// then stands for the idle threads alone.
uint32_t Dfa::make_start() {
    if (start_ == kUnknown) {
        key_ = unanchored_ ? idle_ : start_key_;
        add_idle(key_);
        start_ = intern(key_);
    }
    return start_;
}

// Passes each Bol thread of the start set through its node and closes over what follows. The id is
// stored after intern returns, so it is valid even if intern flushed.
uint32_t Dfa::start_at_line() {
    if (start_line_ == kUnknown) {
        seeds_.clear();
        for (uint64_t t : start_key_)
            if (nfa_.nodes[node_of(t)].kind == NodeKind::Bol) seeds_.push_back(thread(nfa_.nodes[node_of(t)].out, pair_of(t)));
        closure(seeds_, key_);
        add_idle(key_);
        uint64_t before = flushes_;
        uint32_t e = intern(key_);
        if (flushes_ != before) start_ = kUnknown;
        start_line_ = e;
    }
    return start_line_;
}

// Collects the targets of the threads that accept `b`. The result may be unsorted or hold
// duplicates; closure puts that right.
void Dfa::step(std::span<const uint64_t> from, unsigned char b, std::vector<uint64_t>& seeds) const {
    seeds.clear();
    for (uint64_t t : from) {
        const NfaNode& nd = nfa_.nodes[node_of(t)];
        uint32_t p = pair_of(t);
        if (nd.kind == NodeKind::Byte) {
            if (set_of(nd.arg).test(b)) seeds.push_back(thread(nd.out, p));
        } else if (nd.kind == NodeKind::Pair) {
            const PairClass& pc = nfa_.pairs[nd.arg];
            const std::vector<unsigned char>& mem = fold_ ? pc.folded : pc.members;
            unsigned char c = fold_ ? fold_byte(b) : b;
            // The first Pair node met records the member, the next one demands the same member and
            // clears the position. With members {x, y}, reading y gives position 2; the next Pair
            // node then accepts only y and continues with position 0.
            if (p == 0) {
                for (std::size_t i = 0; i < mem.size(); ++i) {
                    if (mem[i] == c) {
                        seeds.push_back(thread(nd.out, static_cast<uint32_t>(i + 1)));
                        break;
                    }
                }
            } else if (p <= mem.size() && mem[p - 1] == c) {
                seeds.push_back(thread(nd.out, 0));
            }
        }
    }
}

const std::vector<uint64_t>& Dfa::idle_step(unsigned char b) {
    // Every byte of a class is treated alike by every edge, so one result serves it.
    uint8_t c = class_of_[b];
    if (!idle_step_ready_[c]) {
        step(idle_, b, seeds_);
        closure(seeds_, idle_steps_[c]);
        idle_step_ready_[c] = 1;
    }
    return idle_steps_[c];
}

// The span points into full_ or pool_, so it must be used up before the next full_key call or an
// intern.
std::span<const uint64_t> Dfa::full_key(uint32_t id) {
    if (!strip_) return key(id);
    std::span<const uint64_t> k = key(id);
    full_.resize(k.size() + idle_.size());
    auto end = std::set_union(k.begin(), k.end(), idle_.begin(), idle_.end(), full_.begin());
    full_.resize(static_cast<std::size_t>(end - full_.begin()));
    return full_;
}

// `s` must be a plain id without kSpecial, because it selects the row in table_.
uint32_t Dfa::compute(uint32_t s, unsigned char b) {
    if (strip_) {
        // The idle threads' part is the same for every state: merged in from its cache.
        const std::vector<uint64_t>& from_idle = idle_step(b);
        // This must come after idle_step, which uses seeds_ itself and would overwrite these
        // threads.
        step(key(s), b, seeds_);
        closure(seeds_, key_);
        std::size_t n = key_.size();
        key_.insert(key_.end(), from_idle.begin(), from_idle.end());
        std::inplace_merge(key_.begin(), key_.begin() + static_cast<std::ptrdiff_t>(n), key_.end());
        key_.erase(std::unique(key_.begin(), key_.end()), key_.end());
    } else {
        step(key(s), b, seeds_);
        closure(seeds_, key_);
    }
    add_idle(key_);
    uint64_t before = flushes_;
    uint32_t e = intern(key_);
    // After a flush `s` no longer names the state that was stepped, so nothing is stored; `e` is
    // still valid to return. Otherwise the whole class is filled: for s = 3 the row starts at 768,
    // so byte 97 goes to entry 865.
    if (flushes_ == before) {
        std::size_t row = static_cast<std::size_t>(s) << 8;
        for (uint8_t c : class_bytes_[class_of_[b]]) table_[row | c] = e;
    }
    return e;
}

// Applies the same test as step to a single thread, without building its target; the two must stay
// in agreement.
bool thread_consumes(const Nfa& nfa, bool fold, uint64_t t, unsigned char b) {
    const NfaNode& nd = nfa.nodes[node_of(t)];
    if (nd.kind == NodeKind::Byte) return (fold ? nfa.folded[nd.arg] : nfa.exact[nd.arg]).test(b);
    if (nd.kind != NodeKind::Pair) return false;
    const PairClass& pc = nfa.pairs[nd.arg];
    const std::vector<unsigned char>& mem = fold ? pc.folded : pc.members;
    unsigned char c = fold ? fold_byte(b) : b;
    uint32_t p = pair_of(t);
    if (p == 0) return std::find(mem.begin(), mem.end(), c) != mem.end();
    return p <= mem.size() && mem[p - 1] == c;
}

// Gives the state after the beginning of a line is met: Bol threads move on, while consuming and
// Eol threads stay. Eol must stay because an empty line meets both conditions at one position.
// Final and Stop threads of the old state are dropped.
uint32_t Dfa::bol(uint32_t s) {
    if (states_[s].bol != kUnknown) return states_[s].bol;
    seeds_.clear();
    std::vector<uint64_t> kept;
    for (uint64_t t : full_key(s)) {
        const NfaNode& nd = nfa_.nodes[node_of(t)];
        if (nd.kind == NodeKind::Bol)
            seeds_.push_back(thread(nd.out, pair_of(t)));
        else if (nd.kind == NodeKind::Byte || nd.kind == NodeKind::Pair || nd.kind == NodeKind::Eol)
            kept.push_back(t);
    }
    closure(seeds_, key_);
    std::size_t n = key_.size();
    key_.insert(key_.end(), kept.begin(), kept.end());
    // Both halves are sorted, the first by closure and the second because full_key yields threads
    // in order, so a merge is enough.
    std::inplace_merge(key_.begin(), key_.begin() + static_cast<std::ptrdiff_t>(n), key_.end());
    key_.erase(std::unique(key_.begin(), key_.end()), key_.end());
    add_idle(key_);
    uint64_t before = flushes_;
    uint32_t e = intern(key_);
    if (flushes_ == before) states_[s].bol = e;
    return e;
}

// The counterpart of bol for the end of a line: Eol threads move on and only Byte and Pair threads
// stay, so a Bol thread still waiting is dropped.
uint32_t Dfa::eol(uint32_t s) {
    if (states_[s].eol != kUnknown) return states_[s].eol;
    seeds_.clear();
    std::vector<uint64_t> kept;
    // The full key is needed here, as idle Eol threads are stripped from the stored one and would
    // otherwise not be passed.
    for (uint64_t t : full_key(s)) {
        const NfaNode& nd = nfa_.nodes[node_of(t)];
        if (nd.kind == NodeKind::Eol)
            seeds_.push_back(thread(nd.out, pair_of(t)));
        else if (nd.kind == NodeKind::Byte || nd.kind == NodeKind::Pair)
            kept.push_back(t);
    }
    closure(seeds_, key_);
    std::size_t n = key_.size();
    key_.insert(key_.end(), kept.begin(), kept.end());
    std::inplace_merge(key_.begin(), key_.begin() + static_cast<std::ptrdiff_t>(n), key_.end());
    key_.erase(std::unique(key_.begin(), key_.end()), key_.end());
    add_idle(key_);
    uint64_t before = flushes_;
    uint32_t e = intern(key_);
    // Cached only while `s` still names the same state; after a flush its slot may be gone or
    // belong to another state.
    if (flushes_ == before) states_[s].eol = e;
    return e;
}

}  // namespace orvik::rx
