// The internal-form reader: parses a saved file with the shared layout, checks
// every item against the data and the tables it will fill, and only then
// installs it in place of compiling. Only the thin wrapper raises error 2040.
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "compiler/keywords.h"
#include "compiler/utility.h"
#include "driver/diag.h"
#include "iform/archive.h"
#include "iform/iform.h"
#include "platform/search.h"
#include "values/cell.h"
#include "values/consts.h"
#include "values/vars.h"

namespace orvik {

namespace {

// The compiler bounds statement nesting by this, so no statement body it
// makes is nested deeper; the executor decodes nested bodies recursively.
constexpr std::size_t kMaxBlockNesting = 400;

// Thrown by `fail` from any depth of the checks and caught in one place, check_internal_form,
// which turns it into the returned IformCheck. The helpers therefore need no result codes:
// whatever follows a failed test may rely on that test.
struct Failed {
    IformFault fault;
    std::string detail;
};

[[noreturn]] void fail(IformFault f, std::string detail) { throw Failed{f, std::move(detail)}; }

// Pads to at least four digits and lets larger values grow: 31 gives "001f", 74565 gives "12345".
std::string hex4(std::size_t v) {
    char b[24];  // room for any 64-bit value in hex
    std::snprintf(b, sizeof b, "%04zx", v);
    return b;
}

// Compares against ASCII ranges instead of calling isalpha, so the answer does not change with the
// locale. The loop tests the first character again, harmlessly; only the separate test before it
// keeps a digit out of first place.
bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    auto start = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!start(static_cast<unsigned char>(s[0]))) return false;
    for (unsigned char c : s)
        if (!start(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

constexpr int kVarargNamesId = 400;  // reserved_id of `vargc` and `vargv`

// Says how a piece has to end. Joined needs the join code and a zero byte as its last two bytes,
// Last needs an end code that only more end codes may follow, and Pattern needs a single end code
// as its very last byte.
enum class PieceKind { Joined, Last, Pattern };

// Walks every string of a parsed image and the records around them.
class Checker {
public:
    // Turns the table sizes into exclusive upper bounds for the operand checks. With user regular
    // expressions starting at 6, three loaded ones give regexes_ = 9, so 0..8 are valid. Slot 0 of
    // the sources must exist, or the subtraction would wrap; the reading layout sees to that by
    // resizing to n + 1. refs_ gets its full size here, so the element references handed out by
    // blocks() stay valid.
    explicit Checker(const InternalForm& f) : f_(f), u_(*f.utility) {
        strings_ = f.string_constants.size();
        regexes_ = kFirstUtilityRegex + f.regex_constants.size();
        vars_ = kBuiltinVars + f.global_names.size();
        sources_ = u_.sources.size() - 1;
        for (const std::vector<std::string>& names : u_.frames)
            if (names.size() > widest_frame_) widest_frame_ = names.size();
        refs_.assign(u_.blocks.size(), {});
    }

    // block_graph has to come last: it works on root_refs_ and refs_, which the walks before it
    // fill, and indexes by block numbers that those walks have already checked for range.
    void run() {
        names();
        lists();
        patterns();
        blocks();
        functions();
        block_graph();
    }

private:
    const InternalForm& f_;
    const Utility& u_;
    std::size_t strings_ = 0, regexes_ = 0, vars_ = 0, sources_ = 0, widest_frame_ = 0;
    std::vector<std::vector<uint16_t>> refs_;  // blocks each block refers to
    std::vector<uint16_t> root_refs_;          // blocks referred to from outside the table
    // One buffer, reset by codes() for each piece. It describes only the piece being walked, so
    // `target` must not be used for a position in another piece.
    std::vector<uint8_t> starts_;              // code starts of the piece being walked

    // ---- names -----------------------------------------------------------------
    void names() {
        // The views point into the strings of the parsed image, which the checker holds as const,
        // so they stay valid for the whole function.
        std::unordered_set<std::string_view> seen;
        for (std::size_t i = 0; i < f_.global_names.size(); ++i) {
            const std::string& n = f_.global_names[i];
            std::string what = "user global " + std::to_string(kBuiltinVars + i);
            if (!is_identifier(n) || reserved_id(n) != 0) fail(IformFault::Name, what + " is no variable name");
            if (!seen.insert(n).second) fail(IformFault::Name, what + " repeats the name " + n);
        }
        // Globals and functions are tested for repeats separately, so a function may bear the name
        // of a user global.
        seen.clear();
        for (std::size_t i = 0; i < u_.function_names.size(); ++i) {
            const std::string& n = u_.function_names[i];
            std::string what = "function name " + std::to_string(i);
            if (!is_identifier(n) || reserved_id(n) != 0) fail(IformFault::Name, what + " is no function name");
            if (!seen.insert(n).second) fail(IformFault::Name, what + " repeats the name " + n);
        }
        for (std::size_t i = 0; i < u_.frames.size(); ++i)
            for (const std::string& n : u_.frames[i]) {
                // Locals are looser than globals in one point: `vargc` and `vargv` are reserved
                // yet allowed, because the frame of a function with `...` lists them as its last
                // two names. functions() checks that position.
                int id = reserved_id(n);
                if (!is_identifier(n) || (id != 0 && id != kVarargNamesId))
                    fail(IformFault::Name, "local frame " + std::to_string(i) + " holds no local name");
            }
    }

    // ---- structure ---------------------------------------------------------------
    void lists() {
        const std::pair<const char*, const std::vector<ActionString*>*> all[] = {
            {"BEGIN", &u_.begin_actions}, {"NOMATCH", &u_.nomatch_actions}, {"END", &u_.end_actions},
            {"INITIAL", &u_.initial_actions}, {"FINAL", &u_.final_actions}};
        // The entries are passed as required, so a null one is refused as Absent. Blocks they
        // mention go to root_refs_, as these lists lie outside the block table.
        for (const auto& [name, list] : all)
            for (std::size_t i = 0; i < list->size(); ++i)
                action((*list)[i], std::string(name) + " action " + std::to_string(i), true, root_refs_);
    }

    void patterns() {
        for (std::size_t i = 0; i < u_.patterns.size(); ++i) {
            const PatternEntry& e = u_.patterns[i];
            std::string what = "pattern entry " + std::to_string(i);
            // The layout stores the start, stop and group flags independently, so a file can set
            // all three. For a group entry it reads no action, which is why this branch leaves
            // before the action check that would fail on null.
            if (e.group) {
                if (e.start || e.stop) fail(IformFault::Structure, what + ": a group entry with a pattern");
                group(*e.group, what);
                continue;
            }
            // An entry with neither pattern is accepted: both pattern() calls return at once on
            // null, and only the action is required.
            if (e.stop && !e.start) fail(IformFault::Structure, what + ": a stop pattern without a start");
            pattern(e.start, what + " start pattern");
            pattern(e.stop, what + " stop pattern");
            action(e.action, what + " action", true, root_refs_);
        }
    }

    void group(const GroupDescriptor& gd, const std::string& what) {
        std::size_t n = gd.members.size();
        if (n == 0) fail(IformFault::Structure, what + ": a group without members");
        for (std::size_t m = 0; m < n; ++m) {
            std::string mw = what + " member " + std::to_string(m);
            // Numbers count from 1 while m counts from 0: three members must carry 1, 2, 3. A gap,
            // a repeat or another order is refused.
            if (gd.members[m].number != m + 1)
                fail(IformFault::Structure, mw + ": members are numbered 1, 2, ... in order");
            action(gd.members[m].expression, mw + " expression", true, root_refs_);
            // The last member always has an action; the others may share the next one's.
            action(gd.actions[m], mw + " action", m + 1 == n, root_refs_);
        }
    }

    // Operands name blocks from 1, since 0 means none, so table slot b is block b + 1 in messages
    // and references. What slot b refers to is collected in refs_[b], which gives block_graph its
    // edges.
    void blocks() {
        for (std::size_t b = 0; b < u_.blocks.size(); ++b)
            action(u_.blocks[b], "nested block " + std::to_string(b + 1), true, refs_[b]);
    }

    void functions() {
        // The names and the functions are separate sections with a count word each, so nothing in
        // the layout itself makes the two agree.
        if (u_.functions.size() != u_.function_names.size())
            fail(IformFault::Structure, "the function table and the function names differ in count");
        for (std::size_t i = 0; i < u_.functions.size(); ++i) {
            const UserFunction& fn = u_.functions[i];
            std::string what = "function " + std::to_string(i);
            // Must precede the next statement, which uses the frame number as an index.
            if (fn.frame >= u_.frames.size()) fail(IformFault::Index, what + ": frame out of range");
            const std::vector<std::string>& params = u_.frames[fn.frame];
            if (params.size() != fn.param_count)
                fail(IformFault::Structure, what + ": the parameter count is not its frame's");
            // These bytes need a check of their own: the writer copies them as they are, so a 2
            // would come through the comparison in check_internal_form unchanged, unlike a
            // presence flag.
            for (uint8_t flag : fn.array_flags)
                if (flag > 1) fail(IformFault::Structure, what + ": an array flag is neither 0 nor 1");
            // The test for fewer than two parameters comes first because it guards the
            // subtractions. With param_count 4, the names at 2 and 3 must be `vargc` and `vargv`.
            if (fn.varargs && (fn.param_count < 2 || params[fn.param_count - 2] != "vargc" ||
                               params[fn.param_count - 1] != "vargv"))
                fail(IformFault::Structure, what + ": `...` without vargc and vargv");
            action(fn.body, what + " body", true, root_refs_);
        }
    }

    // Every nested block belongs to exactly one statement: a block referred to
    // twice would be decoded twice per reference (exponentially in a chain),
    // and one that refers back to itself would never finish.
    void block_graph() {
        // Once no block has more than one reference, the references form separate trees plus
        // possible cycles. The walk starts at the blocks entered from outside; whatever it cannot
        // reach lies on a cycle or hangs from one.
        std::size_t n = u_.blocks.size();
        std::vector<uint32_t> in(n, 0);
        // Subtracting 1 is valid for every collected number, because `block` in operands() records
        // only 1 up to the table size.
        auto count = [&](uint16_t b) {
            if (++in[b - 1] > 1) fail(IformFault::Blocks, "nested block " + std::to_string(b) + " is used twice");
        };
        for (uint16_t b : root_refs_) count(b);
        for (const std::vector<uint16_t>& r : refs_)
            for (uint16_t b : r) count(b);

        std::vector<uint8_t> seen(n, 0);
        // An explicit stack keeps a long chain in the file from using up the call stack before the
        // depth test can refuse it.
        std::vector<std::pair<uint16_t, std::size_t>> stack;  // block, depth
        for (uint16_t b : root_refs_) stack.emplace_back(b, 1);
        // A block nobody refers to is a starting point too. Otherwise it would stay unseen and be
        // reported below as a cycle. The cast cannot overflow, as the layout limits the table to
        // 65535 blocks.
        for (std::size_t b = 0; b < n; ++b)
            if (in[b] == 0) stack.emplace_back(static_cast<uint16_t>(b + 1), 1);
        while (!stack.empty()) {
            auto [b, depth] = stack.back();
            stack.pop_back();
            // A chain of 400 blocks passes and the 401st fails. With one parent at most, a block
            // is pushed once, so its depth is unambiguous and the loop ends.
            if (depth > kMaxBlockNesting)
                fail(IformFault::Blocks, "nested block " + std::to_string(b) + " is nested too deep");
            seen[b - 1] = 1;
            for (uint16_t c : refs_[b - 1]) stack.emplace_back(c, depth + 1);
        }
        // If block 1 refers to 2 and 2 to 1, both have one reference, neither is pushed, and the
        // message names block 1.
        for (std::size_t b = 0; b < n; ++b)
            if (!seen[b]) fail(IformFault::Blocks, "nested block " + std::to_string(b + 1) + " is in a cycle");
    }

    // ---- strings -----------------------------------------------------------------
    void action(const ActionString* a, const std::string& what, bool required,
                std::vector<uint16_t>& refs) {
        // Null is legal only where the caller says so, as for a group member that shares the
        // action of a later one.
        if (!a) {
            if (required) fail(IformFault::Absent, what + " has no pieces");
            return;
        }
        std::size_t n = a->pieces.size();
        if (n > kMaxPieces) fail(IformFault::Limit, what + " has more than 100 pieces");
        // Every piece but the last is walked as Joined, so the end codes must agree with the piece
        // count: of three pieces, 0 and 1 end in a join code and 2 in an end code.
        for (std::size_t i = 0; i < n; ++i) {
            const std::vector<uint8_t>& p = a->pieces[i];
            codes(p.data(), p.size(), i + 1 < n ? PieceKind::Joined : PieceKind::Last, refs,
                  what + " piece " + std::to_string(i));
        }
    }

    void pattern(const PatternString* p, const std::string& what) {
        if (!p) return;
        // The parser keeps a zero byte behind the bytes read.
        codes(p->data(), p->size() - 1, PieceKind::Pattern, root_refs_, what);
    }

    // Walks the codes of one piece twice: first where every code starts and
    // that the piece ends as it must, then every operand.
    void codes(const uint8_t* b, std::size_t n, PieceKind kind, std::vector<uint16_t>& refs,
               const std::string& what) {
        // Two passes are needed because a skip can point ahead of the code that holds it: `target`
        // can judge it only when the starts of the whole piece are known.
        starts_.assign(n, 0);
        std::size_t pos = 0;
        bool ended = false;
        while (pos < n && !ended) {
            uint8_t c = b[pos];
            const TokenInfo& t = token_info(c);
            std::string here = what + " at " + hex4(pos);
            if (!t.name || !t.stored) fail(IformFault::Code, here + ": no stored token code");
            // Written as a subtraction so that it cannot overflow; pos < n keeps it from wrapping.
            // With n = 5 and pos = 3 one byte is left, so a two-byte operand is refused.
            if (t.size > n - pos - 1) fail(IformFault::Operand, here + ": the operand runs past the piece");
            starts_[pos] = 1;
            if (c == T_PIECE) {
                if (kind != PieceKind::Joined) fail(IformFault::PieceEnd, here + ": a join code in the last piece");
                // The position is compared first, so the byte behind the join code is read only
                // when it exists.
                if (pos + 2 != n || b[pos + 1] != 0)
                    fail(IformFault::PieceEnd, here + ": the join code is not the end of the piece");
                ended = true;
            } else if (c == T_END) {
                if (kind == PieceKind::Joined)
                    fail(IformFault::PieceEnd, here + ": an end code in a piece that continues");
                if (kind == PieceKind::Pattern && pos + 1 != n)
                    fail(IformFault::PieceEnd, here + ": bytes behind the end of a pattern");
                // An action ends with a second end code; nothing else follows.
                for (std::size_t k = pos + 1; k < n; ++k) {
                    if (b[k] != T_END) fail(IformFault::PieceEnd, here + ": bytes behind the end code");
                    // Marks the further end code as a code start, so a skip may land on it as well
                    // as on the first.
                    starts_[k] = 1;
                }
                ended = true;
            }
            pos += 1 + t.size;
        }
        // An empty piece fails here too, since the loop above does not run for it.
        if (!ended) fail(IformFault::PieceEnd, what + ": the piece ends without its join or end code");

        // Stops at the first join or end code, whose form the first pass has settled.
        for (pos = 0; pos < n;) {
            uint8_t c = b[pos];
            if (c == T_PIECE || c == T_END) break;
            operands(b, n, pos, refs, what + " at " + hex4(pos));
            pos += 1 + operand_size(c);
        }
    }

    // The first pass has refused codes whose operands, by the token table's size, overrun the
    // piece, so the reads below test no bounds. A new case must not read more bytes than the table
    // gives its code.
    void operands(const uint8_t* b, std::size_t n, std::size_t pos, std::vector<uint16_t>& refs,
                  const std::string& here) {
        const uint8_t* o = b + pos + 1;
        // Skips have two bases: some count from the first operand byte, others from here. For a
        // code at 10 with four operand bytes this is 15, so a distance of 6 lands on 21, whereas
        // from the first operand byte it would be 17.
        std::size_t after = pos + 1 + operand_size(b[pos]);  // the position after the operands
        auto index = [&](std::size_t v, std::size_t limit, const char* of) {
            if (v >= limit) fail(IformFault::Index, here + ": " + of + " index out of range");
        };
        // The bound is tested before starts_ is read. A position inside another code's operand is
        // refused, as decoding from there would take operand bytes for codes.
        auto target = [&](std::size_t t) {
            if (t >= n || !starts_[t]) fail(IformFault::Skip, here + ": the skip does not land on a code of its piece");
        };
        // A 0 is accepted only where the statement may lack the block, and it is not recorded. The
        // range test comes before the push because block_graph indexes with the number untested.
        auto block = [&](uint16_t number, bool may_be_none) {
            if (number == 0) {
                if (!may_be_none) fail(IformFault::Index, here + ": no block given");
                return;
            }
            if (number > u_.blocks.size()) fail(IformFault::Index, here + ": block out of range");
            refs.push_back(number);
        };
        switch (b[pos]) {
            // The file index is the third operand byte. The limit is one more than the stored
            // files because slot 0, the command line, counts: with two files 0, 1 and 2 are valid.
            case T_LINE: index(o[2], sources_ + 1, "utility file"); break;
            case T_STRING: index(read_word(o), strings_, "string constant"); break;
            case T_REGEX: index(read_word(o), regexes_, "regular-expression constant"); break;
            case T_GLOBAL: index(read_word(o), vars_, "variable"); break;
            case T_LOCAL:
                index(read_word(o), u_.frames.size(), "local scope");
                index(read_word(o + 2), widest_frame_, "local slot");
                break;
            case T_BUILTIN:
                // Built-in functions are numbered from 1, so 0 needs its own test and the limit
                // below is one above the count.
                if (read_word(o) == 0) fail(IformFault::Index, here + ": built-in function 0");
                index(read_word(o), kBuiltinCount + 1, "built-in function");
                break;
            case T_FUNC: index(read_word(o), u_.functions.size(), "function"); break;
            case T_AND:
            case T_OR:
                // Only the first operator of a chain carries the distance.
                if (read_word(o) != 0) target(pos + 1 + read_word(o));
                break;
            case T_DEFERRED: target(pos + 1 + read_word(o)); break;
            // Both distances count from the first operand byte: 5 and 9 at position 20 give a
            // false branch at 26 and the end at 30. Equal distances are refused as well.
            case T_QUEST:
                target(pos + 1 + read_word(o));
                target(pos + 1 + read_word(o + 2));
                if (read_word(o) >= read_word(o + 2))
                    fail(IformFault::Skip, here + ": the false branch does not come before the end");
                break;
            case T_CASE:
            case T_DEFAULT:
                // Block 0 is allowed for these two, while the skip must be valid in either case;
                // it counts from behind the operands.
                block(read_word(o), true);
                target(after + read_word(o + 2));
                break;
            case T_DO:
            case T_SWITCH:
                block(read_word(o), false);
                target(after + read_word(o + 2));
                break;
            case T_FOR:
                // The kind takes a single byte, so the block number and the skip sit at odd
                // offsets, 1 and 3.
                if (o[0] != kForThreePart && o[0] != kForIn) fail(IformFault::Structure, here + ": no `for` kind");
                block(read_word(o + 1), false);
                target(after + read_word(o + 3));
                break;
            case T_IF:
                // The first block is mandatory, the second may be 0. There is no skip to check.
                block(read_word(o), false);
                block(read_word(o + 2), true);
                break;
            case T_WHILE: block(read_word(o), false); break;
            case T_LOCAL_DECL: {
                uint16_t frame = read_word(o);
                // Has to pass before the frame is used as an index below. The stored count is one
                // above the number of names: a frame of three names needs a 4.
                index(frame, u_.frames.size(), "local frame");
                if (read_word(o + 2) != u_.frames[frame].size() + 1)
                    fail(IformFault::Structure, here + ": the name count is not its frame's");
                break;
            }
            // Codes without a case get only the checks of the first pass. A new code that carries
            // an index, a block or a skip needs a case above.
            default: break;
        }
    }
};

}  // namespace

// Without a default label, compilers can warn when a fault is added and not named here. The final
// return serves values outside the enumeration.
const char* iform_fault_name(IformFault f) {
    switch (f) {
        case IformFault::None: return "none";
        case IformFault::Header: return "header";
        case IformFault::Truncated: return "truncated";
        case IformFault::Limit: return "beyond a table limit";
        case IformFault::Leftover: return "bytes after the last section";
        case IformFault::Absent: return "absent string";
        case IformFault::Code: return "unknown code";
        case IformFault::Operand: return "operand outside its piece";
        case IformFault::PieceEnd: return "piece end";
        case IformFault::Index: return "index out of range";
        case IformFault::Skip: return "skip offset outside its piece";
        case IformFault::Structure: return "inconsistent records";
        case IformFault::Name: return "bad name";
        case IformFault::Blocks: return "nested blocks";
        case IformFault::Encoding: return "not as written";
    }
    return "?";
}

// Goes from coarse to fine, each step relying on the one before: header, complete parse, records
// and codes, then a byte comparison with what the writer makes. After a fault the image may be
// partly filled, so only one that came back ok may be installed.
IformCheck check_internal_form(const uint8_t* bytes, std::size_t size, IformImage& image) {
    init_variables();  // reserved names and the built-in variable count
    if (!is_internal_form_header(bytes, size)) return {IformFault::Header, "the header differs"};
    IformParser ar(bytes, size);
    // Gives the parsed strings the image's own Utility as owner, so they live as long as the image
    // and move with it on installation.
    ar.owner = &image.utility;
    image.form.utility = &image.utility;
    iform_layout(ar, image.form);
    std::string section = section_name(ar.current_section);
    // Asked before `damaged` so that, if both are set, the more exact fault is reported.
    if (ar.over_limit) return {IformFault::Limit, section + ": a count beyond its table's limit"};
    if (ar.damaged) return {IformFault::Truncated, section + ": the file ends inside an item"};
    // The parser does not go past the buffer, so a difference means bytes left over and the
    // subtraction cannot wrap.
    if (ar.position() != size)
        return {IformFault::Leftover, std::to_string(size - ar.position()) + " bytes after the last section"};
    try {
        // Runs only on a complete parse. Other exceptions, such as running out of memory, are not
        // caught here and reach the caller.
        Checker(image.form).run();
    } catch (Failed& f) {
        return {f.fault, std::move(f.detail)};
    }
    // What is left is how items are spelled (a flag byte of 2, say): the
    // writer must give back exactly these bytes, so that a loaded Utility can
    // be saved again unchanged.
    IformWriter w;
    iform_layout(w, image.form);
    // Sizes are compared first, so memcmp stays within both buffers.
    if (w.out.size() != size || std::memcmp(w.out.data(), bytes, size) != 0) {
        // Finds the first difference for the message. If one image is a prefix of the other, this
        // ends at the shorter length.
        std::size_t at = 0;
        while (at < size && at < w.out.size() && w.out[at] == bytes[at]) ++at;
        return {IformFault::Encoding, "byte " + hex4(at) + " is not as the writer writes it"};
    }
    return {};
}

// Replaces the global tables without testing anything, so the image must have passed
// check_internal_form. Afterwards the image is empty.
void install_internal_form(IformImage& image) {
    InternalForm& f = image.form;
    Utility& s = image.utility;

    // Appended in file order from 0, because the stored codes refer to constants by index.
    g_string_constants.truncate(0);
    for (const std::string& t : f.string_constants) g_string_constants.append(t);
    seed_regex_constants();
    // Cutting back to the start-up entries makes the first loaded text land on index 6, the number
    // the stored codes use for it.
    g_regex_constants.truncate(kFirstUtilityRegex);
    for (const std::string& t : f.regex_constants) g_regex_constants.append(t);
    // Compiled forms: 0..5 as start-up left them, every loaded one absent.
    g_regex_compiled.resize(kFirstUtilityRegex);
    // Shrinking first matters: a single resize would keep older compiled forms beyond entry 5.
    // With three loaded texts the table goes down to 6 and up to 9, the new three null.
    g_regex_compiled.resize(g_regex_constants.size(), nullptr);

    // Drops the user variables so that the first loaded name gets the index right behind the
    // built-in ones, as the stored codes expect.
    var_truncate(kBuiltinVars);
    for (const std::string& n : f.global_names) var_add(n);

    Utility& u = g_utility;
    u.patterns = std::move(s.patterns);
    u.begin_actions = std::move(s.begin_actions);
    u.nomatch_actions = std::move(s.nomatch_actions);
    u.end_actions = std::move(s.end_actions);
    u.initial_actions = std::move(s.initial_actions);
    u.final_actions = std::move(s.final_actions);
    u.blocks = std::move(s.blocks);
    u.frames = std::move(s.frames);
    u.function_names = std::move(s.function_names);
    u.functions = std::move(s.functions);
    // Slot 0 (the command line) stays; the sources the Utility was compiled
    // from follow it, so reports name them.
    u.sources.resize(1);
    // Kept parallel to u.sources: both are cut to slot 0 and grow together, so one file index
    // serves both.
    g_diag.source_names.resize(1);
    for (std::size_t i = 1; i < s.sources.size(); ++i) {
        // The name must be taken before the next statement moves the record away.
        g_diag.source_names.push_back(s.sources[i].short_name);
        u.sources.push_back(std::move(s.sources[i]));
    }
    // The lists moved above hold plain pointers, so ownership of what they point to has to pass to
    // g_utility before `s` is reset. Appending leaves alone what g_utility already owns.
    for (auto& a : s.owned_actions) u.owned_actions.push_back(std::move(a));
    for (auto& p : s.owned_patterns) u.owned_patterns.push_back(std::move(p));
    for (auto& g : s.owned_groups) u.owned_groups.push_back(std::move(g));
    s = Utility();
    f = InternalForm();
    // A fresh InternalForm has a null utility; this restores the link that the image's constructor
    // made.
    f.utility = &s;

    // Selects the last loaded source, or slot 0 when the file names none.
    g_diag.current_source = static_cast<unsigned>(u.sources.size() - 1);
    g_diag.current_line = 0;
}

// An unreadable file also gives false, so a caller cannot tell it from a file without the header.
bool is_internal_form_file(const std::string& path) {
    std::string content;
    if (!read_whole_file(path, content)) return false;
    return is_internal_form_header(reinterpret_cast<const uint8_t*>(content.data()), content.size());
}

void load_internal_form(std::string_view bytes, const std::string& name) {
    IformImage image;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // Relies on report_error not returning, or the install below would run on a refused image. The
    // kind of fault and its detail are dropped here; callers that want them use
    // check_internal_form.
    if (!check_internal_form(data, bytes.size(), image).ok()) report_error(E_DAMAGED_IFORM, name);
    install_internal_form(image);
    // As after compiling from files: FILENAME names the utility file until
    // the first input is opened.
    cell_set_text(builtin_cell(V_FILENAME), name);
}

void read_internal_form(const std::string& path, const std::string& name) {
    std::string content;
    // An empty path means that `name` is opened itself. The error quotes `name` in both cases,
    // never the path.
    if (!read_whole_file(path.empty() ? name : path, content)) report_error(E_FILE_NOT_FOUND, name);
    load_internal_form(content, name);
}

}  // namespace orvik
