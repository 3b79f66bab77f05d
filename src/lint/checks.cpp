// orvik-lint: the checks. Each looks for a shape of tokens that POSIX awk
// reads one way and this dialect another (`x ~ y`, `print > f`, `getline v`,
// `a[i, j]`, ...) and says what the text means here and how to write what was
// probably meant. Facts about names are gathered over the whole Utility first.
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "compiler/keywords.h"
#include "compiler/tokens.h"
#include "lint/lint.h"
#include "values/vars.h"

namespace orvik::lint {

namespace {

// The largest size_t value stands for "no such token". Callers test for it before doing
// arithmetic, because npos + 1 wraps round to 0, which is a valid token index.
constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Covers only operands that are a single token. Calls, bracketed expressions and subscripts span
// several tokens, so callers look for their closers themselves.
bool is_operand(uint8_t c) {
    return c == T_STRING || c == T_REGEX || c == T_CHAR || c == T_INT || c == T_FLOAT ||
           c == T_GLOBAL || c == T_LOCAL;
}

// True when a value ends at token i (so a following `~` or `(` stands
// behind an operand rather than at the start of one).
bool value_ends_at(const std::vector<Tok>& t, std::size_t i) {
    uint8_t c = t[i].code;
    if (is_operand(c) || c == T_RPAREN || c == T_RBRACKET) return true;
    // A `++` or `--` is postfix only if a value ends just before it, so the question moves one
    // token left. In `x++ ~ y` it reaches x and gives true; in `= ++` it reaches `=` and gives
    // false.
    if ((c == T_INCR || c == T_DECR) && i > 0) return value_ends_at(t, i - 1);
    return false;
}

// The matching `)` or `]` of the opener at i, or npos.
std::size_t closing(const std::vector<Tok>& t, std::size_t i) {
    // Token i itself raises the depth to 1, so i must be the opener. Parentheses and square
    // brackets share one counter, which relies on them being properly nested.
    int depth = 0;
    for (std::size_t k = i; k < t.size(); ++k) {
        uint8_t c = t[k].code;
        if (c == T_LPAREN || c == T_LBRACKET) ++depth;
        if (c == T_RPAREN || c == T_RBRACKET) {
            if (--depth == 0) return k;
        }
        // The depth can be 0 here only if token i was no opener. The search then stops at the end
        // of the statement instead of running into the next one.
        if (c == T_SEMI && depth == 0) return npos;
    }
    return npos;
}

// The matching `(` or `[` of the closer at i, or npos.
std::size_t opening(const std::vector<Tok>& t, std::size_t i) {
    int depth = 0;
    // Counting down from i + 1 and decrementing in the test visits i first and index 0 last,
    // without an unsigned index ever having to go below zero inside the loop.
    for (std::size_t k = i + 1; k-- > 0;) {
        uint8_t c = t[k].code;
        if (c == T_RPAREN || c == T_RBRACKET) ++depth;
        if (c == T_LPAREN || c == T_LBRACKET) {
            if (--depth == 0) return k;
        }
    }
    return npos;
}

// The comma-separated expressions of [b, e), as [begin, end) ranges.
std::vector<std::pair<std::size_t, std::size_t>> split_list(const std::vector<Tok>& t,
                                                            std::size_t b, std::size_t e) {
    std::vector<std::pair<std::size_t, std::size_t>> items;
    // An empty range has no items, so `f()` yields zero arguments and not one empty argument.
    if (b >= e) return items;
    int depth = 0;
    std::size_t start = b;
    for (std::size_t k = b; k < e; ++k) {
        uint8_t c = t[k].code;
        if (c == T_LPAREN || c == T_LBRACKET) ++depth;
        if (c == T_RPAREN || c == T_RBRACKET) --depth;
        // Only commas outside inner brackets separate items. For `a, f(b, c)` at tokens 10 to 17,
        // the comma at 11 splits and the one at 15 is at depth 1, giving [10, 11) and [12, 18).
        if (c == T_COMMA && depth == 0) {
            items.emplace_back(start, k);
            start = k + 1;
        }
    }
    items.emplace_back(start, e);
    return items;
}

// The arguments of the call whose `(` is at open and `)` at close.
std::vector<std::pair<std::size_t, std::size_t>> arguments(const std::vector<Tok>& t,
                                                           std::size_t open, std::size_t close) {
    // Both parentheses are left out of the range. The close index must be a real one, so callers
    // return on npos before they get here.
    return split_list(t, open + 1, close);
}

// A key that reads as a position.
bool numeric(const std::string& key) {
    // The test for empty is needed because all_of is true for an empty string. Signs and decimal
    // points also make a key non-numeric, so "-1" is not a position.
    return !key.empty() &&
           std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_builtin(const Tok& t, int id) { return t.code == T_BUILTIN && t.w1 == id; }
// In a T_GLOBAL token w1 is the variable's index, and the built-in variables take the indices
// below kBuiltinVars.
bool is_user_global(const Tok& t) { return t.code == T_GLOBAL && t.w1 >= kBuiltinVars; }

// POSIX awk functions that the dialect spells differently.
std::string posix_function_hint(const std::string& name) {
    static const std::map<std::string, std::string> hints = {
        {"tolower", "write strlwr(...)"},
        {"toupper", "write strupr(...)"},
        {"fflush", "output is flushed by close(f) and at exit"},
        {"systime", "the date and time come from jdn(), sdate(fmt) and stime(fmt)"},
        {"strftime", "write sdate(fmt) or stime(fmt)"},
        {"gensub", "write gsub(re, repl, v), which changes v"},
        {"getenv", "ENVIRON[0], [1], ... hold NAME=value entries"},
    };
    auto it = hints.find(name);
    return it != hints.end() ? it->second : "define function " + name + " or check the spelling";
}

// Facts about names over the whole Utility.
struct Facts {
    // Names the program only ever writes directly before a `(` stay out of this set. That absence
    // is what lets the checker take such a name for a mistaken function call.
    std::set<uint16_t> other_use;      // globals used other than as name(...)
    std::set<uint16_t> arrays, assigned_by_v;
    // A missing key and a false value mean the same to readers: not known to be an integer. They
    // test count before at, since at throws for a missing key.
    std::map<uint16_t, bool> integer;  // globals that only ever hold integers
    bool unknown_writes = false;       // execute, pd_sym or ud_sym may assign anything
};

// Builtins that store into a variable given as an argument.
bool stores_into_argument(int id) {
    // gather uses this list to give up on a global passed alone as an argument: after such a call
    // its value may be text, so it can no longer be treated as an integer.
    return id == B_GETLINE || id == B_FGETLINE || id == B_SPLIT || id == B_SUB || id == B_GSUB ||
           id == B_FINDFILE || id == B_SRCHRECORD || id == B_FSRCHRECORD || id == B_PD_SYM ||
           id == B_UD_SYM || id == B_ROTATE;
}

bool integer_builtin_var(uint16_t ix) {
    return ix == V_NR || ix == V_NF || ix == V_FNR || ix == V_RSTART || ix == V_RLENGTH ||
           ix == V_MSTART || ix == V_MLENGTH || ix == V_ARGC || ix == V_NG || ix == V_CYCLE_COUNT;
}

// The arguments of these calls do not matter to integer_range, as the result is an integer
// whatever they are. A builtin missing here only makes the checks more cautious, because its range
// then counts as not integer.
bool integer_builtin_call(uint16_t id) {
    return id == B_LENGTH || id == B_INDEX || id == B_MATCH || id == B_SPLIT || id == B_SUB ||
           id == B_GSUB || id == B_INT;
}

// True when every value in [b, e) is an integer: integer and character
// constants, integer globals and built-ins, and arithmetic on them.
bool integer_range(const std::vector<Tok>& t, std::size_t b, std::size_t e, const Facts& f) {
    // An assignment cut off at the end of the tokens gives an empty range, which proves nothing
    // and so must not count as integer.
    if (b >= e) return false;
    // The tokens are scanned flat, without parsing. That is enough because the accepted operators
    // turn integers into integers; even `/` drops the fraction here. So `(n + 1) / 2` passes if n
    // does, while one T_FLOAT anywhere fails the whole range.
    for (std::size_t k = b; k < e; ++k) {
        const Tok& x = t[k];
        switch (x.code) {
            case T_INT:
            case T_CHAR:
            case T_PLUS:
            case T_MINUS:
            case T_MUL:
            case T_DIV:
            case T_MOD:
            case T_LPAREN:
            case T_RPAREN:
            case T_INCR:
            case T_DECR:
            case T_BAND:
            case T_BOR:
            case T_BXOR:
            case T_SHL:
            case T_SHR:
            case T_COMPL:
                break;
            case T_GLOBAL: {
                // Built-in variables are judged by a fixed list, user globals by what gather has
                // established so far. During gather's own loop that answer may still change from
                // true to false.
                bool ok = x.w1 < kBuiltinVars ? integer_builtin_var(x.w1)
                                              : (f.integer.count(x.w1) && f.integer.at(x.w1));
                if (!ok) return false;
                if (k + 1 < e && t[k + 1].code == T_LBRACKET) {  // the key may be anything
                    std::size_t c = closing(t, k + 1);
                    if (c == npos || c >= e) return false;
                    // Jumps to the `]`, and the loop's increment then steps past it, so `a[1.5]`
                    // is judged by the elements of a and not by the 1.5 in the key.
                    k = c;
                }
                break;
            }
            case T_BUILTIN: {
                // The call needs its parentheses inside the range. Its arguments are then skipped
                // as a whole, so `length("abc")` is an integer although a string constant on its
                // own is not.
                if (!integer_builtin_call(x.w1) || k + 1 >= e || t[k + 1].code != T_LPAREN)
                    return false;
                std::size_t c = closing(t, k + 1);
                if (c == npos || c >= e) return false;
                k = c;
                break;
            }
            // Strings, floats, locals, user function calls, powers and comparisons end up here.
            // Doubt means "not integer", which suppresses a warning and never causes one.
            default: return false;
        }
    }
    return true;
}

// End of the expression that starts at b: the first `;`, `,`, `:` or header
// end at its own depth, or a closer of an enclosing bracket.
std::size_t expression_end(const std::vector<Tok>& t, std::size_t b) {
    int depth = 0;
    for (std::size_t k = b; k < t.size(); ++k) {
        uint8_t c = t[k].code;
        if (c == T_LPAREN || c == T_LBRACKET) ++depth;
        if (c == T_RPAREN || c == T_RBRACKET) {
            // A closer at depth 0 belongs to a bracket opened before b, so it ends the expression.
            // Testing before the decrement keeps the depth from going negative: in `f(x = n + 1)`,
            // starting at n, the result is the final `)`.
            if (depth == 0) return k;
            --depth;
        }
        if (depth == 0 && (c == T_SEMI || c == T_COMMA || c == T_COLON || c == T_HEADER_END ||
                           c == T_RBRACE || c == T_LBRACE))
            return k;
    }
    // Running out of tokens gives the size, not npos, so the result can always serve as an
    // exclusive end. If b already lies past the end, the range comes out empty.
    return t.size();
}

// The `(` of the call whose argument list holds position i directly, or npos.
std::size_t enclosing_call(const std::vector<Tok>& t, std::size_t i) {
    int depth = 0;
    // Walking backwards turns the roles round: closers raise the depth and openers lower it. In
    // `split(g(s), a)`, starting at a, the pair of g cancels out and the `(` of split is found at
    // depth 0.
    for (std::size_t k = i; k-- > 0;) {
        uint8_t c = t[k].code;
        if (c == T_RPAREN || c == T_RBRACKET) ++depth;
        // An opener met at depth 0 encloses position i. If it is a `[`, i lies in a subscript and
        // is not itself an argument, so the search ends without a call.
        if (c == T_LBRACKET && depth-- == 0) return npos;
        if (c == T_LPAREN && depth-- == 0) {
            // A parenthesis with no function name before it only groups. For `f((v))` the inner
            // one is met first and the result is npos, so v does not count as a direct argument.
            if (k > 0 && (t[k - 1].code == T_BUILTIN || t[k - 1].code == T_FUNC)) return k;
            return npos;
        }
        if (depth == 0 && (c == T_SEMI || c == T_HEADER_END)) return npos;
    }
    return npos;
}

// Works in two stages. The token walk records, for each global, the ranges stored into it or the
// fact that it may receive something unknown. The loops after it then decide which globals hold
// only integers, which needs the stores of all the streams.
Facts gather(const std::vector<Stream>& streams, const std::vector<Assignment>& assigns) {
    Facts f;
    // What stores into each global: right-hand sides, or an unknown value.
    using Range = std::pair<std::size_t, std::size_t>;
    // The entries point into the token vectors of streams, which must not change while this map is
    // in use. An entry with an empty list means the global was only incremented or decremented.
    std::map<uint16_t, std::vector<std::pair<const std::vector<Tok>*, Range>>> rhs;
    std::set<uint16_t> unknown;
    for (const Assignment& a : assigns) {
        std::string name = a.text.substr(0, a.text.find('='));
        int n = global_lookup(name);
        // global_lookup counts from one, with 0 for an unknown name, hence the n - 1. A value from
        // the command line can be any text, so the global is ruled out as an integer whatever the
        // program assigns to it.
        if (n > 0) {
            f.assigned_by_v.insert(static_cast<uint16_t>(n - 1));
            unknown.insert(static_cast<uint16_t>(n - 1));
        }
    }
    for (const Stream& s : streams) {
        const std::vector<Tok>& t = s.toks;
        for (std::size_t i = 0; i < t.size(); ++i) {
            const Tok& x = t[i];
            // These calls can change variables that no token names, so the integer facts no longer
            // hold for certain. float_format gives up entirely when this is set.
            if (x.code == T_BUILTIN && (x.w1 == B_EXECUTE || x.w1 == B_PD_SYM || x.w1 == B_UD_SYM))
                f.unknown_writes = true;
            if (x.code == T_IN && i + 1 < t.size() && t[i + 1].code == T_GLOBAL)
                f.arrays.insert(t[i + 1].w1);
            if (x.code != T_GLOBAL) continue;
            uint16_t g = x.w1;
            std::size_t next = i + 1;
            if (next >= t.size() || t[next].code != T_LPAREN) f.other_use.insert(g);
            // Stepping over the subscript makes `a[k] = 1` look like `a = 1`. One integer flag
            // therefore covers all elements of an array, and a single element assigned a float
            // clears it.
            if (next < t.size() && t[next].code == T_LBRACKET) {
                f.arrays.insert(g);
                next = closing(t, next);
                if (next == npos) continue;
                ++next;
            }
            uint8_t after = next < t.size() ? t[next].code : uint8_t{T_END};
            bool before_incr = i > 0 && (t[i - 1].code == T_INCR || t[i - 1].code == T_DECR);
            if (after == T_ASSIGN) {
                rhs[g].push_back({&t, {next + 1, expression_end(t, next + 1)}});
            } else if (after == T_OPASSIGN) {
                // The operator is the token after T_OPASSIGN, so the value starts two tokens on.
                // An appending assignment produces text, which rules the global out at once; for
                // the others the right-hand side decides.
                if (next + 1 < t.size() && t[next + 1].code == T_CONCAT) unknown.insert(g);
                else rhs[g].push_back({&t, {next + 2, expression_end(t, next + 2)}});
            } else if (after == T_INCR || after == T_DECR || before_incr) {
                rhs[g];  // keeps an integer an integer
            } else if (after == T_IN && i > 0 && t[i - 1].code == T_LPAREN && i > 1 &&
                       t[i - 2].code == T_FOR) {
                unknown.insert(g);  // the keys of a for-in loop
            } else if ((after == T_COMMA || after == T_RPAREN) && i > 0 &&
                       (t[i - 1].code == T_LPAREN || t[i - 1].code == T_COMMA)) {
                // Reached only when the name stands alone between `(` or `,` and `,` or `)`. In
                // `f(v + 1)` a `+` follows v, so nothing can be stored into v and its flag is
                // untouched.
                std::size_t call_at = enclosing_call(t, i);
                if (call_at != npos) {
                    const Tok& fn = t[call_at - 1];
                    // A user function's parameter is treated as something the function may write
                    // to, so any global handed over on its own becomes unknown.
                    if (fn.code == T_FUNC || stores_into_argument(fn.w1)) unknown.insert(g);
                    // For split and findfile a bare global after the first argument is taken as
                    // the array to be filled. The first argument, at call_at + 1, is an input and
                    // stays out.
                    if (fn.code == T_BUILTIN && (fn.w1 == B_SPLIT || fn.w1 == B_FINDFILE) &&
                        i != call_at + 1)
                        f.arrays.insert(g);
                }
            }
        }
    }
    // Starts by believing every candidate to be an integer. Without that, `n = n + 1` could never
    // be proved, since n's own flag is needed to judge its right-hand side. A global with no
    // recorded store gets no flag.
    for (auto& [g, list] : rhs)
        if (!unknown.count(g)) f.integer[g] = true;
    // Repeats because one failure can topple others. With `n = m` and `m = 1.5`, n passes if it is
    // looked at first, then m fails, and the next round fails n. Flags only go from true to false,
    // so the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        for (auto& [g, list] : rhs) {
            if (!f.integer.count(g) || !f.integer[g]) continue;
            for (auto& [toks, range] : list) {
                if (!integer_range(*toks, range.first, range.second, f)) {
                    f.integer[g] = false;
                    changed = true;
                    break;
                }
            }
        }
    }
    return f;
}

// One checker serves all streams in turn. stream must set toks before any check runs, since the
// checks take bare token indices into it. The facts and the warning list are references and must
// outlive the checker.
struct Checker {
    const Facts& facts;
    std::vector<Warning>& out;
    const std::vector<Tok>* toks = nullptr;

    void warn(std::size_t i, std::string text) {
        // Indexes directly, unlike at, so i has to be a real token. Its file and line become the
        // position of the warning, which is why checks pass the offending operator where they can.
        const Tok& t = (*toks)[i];
        out.push_back({t.file, t.line, std::move(text)});
    }

    // Any index past the end reads as T_END, so checks can look several tokens ahead without
    // testing the size. Looking back from token 0 also works: 0 - 1 wraps to the largest value and
    // gives T_END too.
    const Tok& at(std::size_t i) const {
        static const Tok end{T_END};
        return i < toks->size() ? (*toks)[i] : end;
    }

    void stream(const Stream& s) {
        toks = &s.toks;
        // Filled in a pass of its own, so that `length(a)` is recognised even when the first
        // `a[...]` comes later. Both w1 and w2 are needed to tell one local from another.
        std::set<std::pair<uint16_t, uint16_t>> local_arrays;
        for (std::size_t i = 0; i + 1 < s.toks.size(); ++i)
            if (s.toks[i].code == T_LOCAL && s.toks[i + 1].code == T_LBRACKET)
                local_arrays.insert({s.toks[i].w1, s.toks[i].w2});
        for (std::size_t i = 0; i < s.toks.size(); ++i) {
            const Tok& t = s.toks[i];
            switch (t.code) {
                case T_COMPL:
                    // After a value, `~` cannot be a prefix operator the writer intended, as in `x
                    // ~ y`. In `x = ~y` an `=` stands before it, and nothing is reported.
                    if (i > 0 && value_ends_at(s.toks, i - 1))
                        warn(i, "`~` is the one's complement here: `x ~ y` concatenates x with ~y; "
                                "the match operator is `~~` (x ~~ y)");
                    break;
                case T_BUILTIN: builtin(i, local_arrays); break;
                case T_GLOBAL: global(i); break;
                case T_LBRACKET: subscript(i); break;
                case T_FIELD: field(i); break;
                case T_REGEX: regex(i); break;
                case T_MATCH:
                case T_NOT_MATCH:
                    // A string constant to the right of a match operator serves as the expression,
                    // so it gets the same one-character check as a regex constant.
                    if (at(i + 1).code == T_STRING)
                        one_character(i + 1, string_constant(at(i + 1).w1), '"');
                    break;
                case T_IN:
                    // A key of digits such as "0" is a legitimate position and passes. A computed
                    // key also passes, because only a string constant directly before `in` can be
                    // judged.
                    if (i > 0 && at(i - 1).code == T_STRING && at(i + 1).code == T_GLOBAL &&
                        at(i + 1).w1 == V_ENVIRON && !numeric(string_constant(at(i - 1).w1)))
                        warn(i, "`\"" + string_constant(at(i - 1).w1) + "\" in ENVIRON` is "
                                "false: ENVIRON is indexed by position (ENVIRON[0], ENVIRON[1], "
                                "... hold NAME=value); find the entry with for (i in ENVIRON) "
                                "if (ENVIRON[i] ~~ /^" + string_constant(at(i - 1).w1) + "=/) ...");
                    break;
                case T_BOR:
                    if (is_builtin(at(i + 1), B_GETLINE))
                        warn(i, "`cmd | getline` is a bitwise or: there is no command input; run "
                                "the command with system(cmd \" > file\") and read the file with "
                                "fgetline(file, v)");
                    break;
                default: break;
            }
        }
    }

    void builtin(std::size_t i, const std::set<std::pair<uint16_t, uint16_t>>& local_arrays) {
        const Tok& t = at(i);
        // sprintf is left out because its result is not printed, so a `>` after it is no attempted
        // redirection. printf goes through both this check and the one for its format.
        if (t.w1 == B_PRINT || t.w1 == B_PRINTF) print(i);
        if (t.w1 == B_PRINTF || t.w1 == B_FPRINTF || t.w1 == B_SPRINTF) float_format(i);
        if (t.w1 == B_GETLINE) getline(i);
        if (t.w1 == B_SUBSTR) substr_compare(i);
        if ((t.w1 == B_SUB || t.w1 == B_GSUB || t.w1 == B_MATCH) && at(i + 1).code == T_LPAREN) {
            // The expression argument: the first of sub and gsub, the second of match.
            std::size_t c = closing(*toks, i + 1);
            if (c == npos) return;
            auto args = arguments(*toks, i + 1, c);
            std::size_t k = t.w1 == B_MATCH ? 1 : 0;
            // The end being one past the start means the argument is exactly one token. A pattern
            // joined from pieces, such as "^" x, is longer than one character when used and is not
            // checked.
            if (args.size() > k && args[k].second == args[k].first + 1 &&
                at(args[k].first).code == T_STRING)
                one_character(args[k].first, string_constant(at(args[k].first).w1), '"');
        }
        // The closing parenthesis must be three tokens on, so only a bare name between the
        // parentheses matches. `length(a[1])` has a `[` there and is left alone.
        if (t.w1 == B_LENGTH && at(i + 1).code == T_LPAREN && at(i + 3).code == T_RPAREN) {
            const Tok& a = at(i + 2);
            // ENVIRON and ARGV are named explicitly because they are arrays even if the program
            // never subscripts them, in which case gather has no record of it.
            bool array = (a.code == T_GLOBAL && (facts.arrays.count(a.w1) || a.w1 == V_ENVIRON ||
                                                 a.w1 == V_ARGV)) ||
                         (a.code == T_LOCAL && local_arrays.count({a.w1, a.w2}));
            if (array)
                warn(i, a.code == T_GLOBAL && a.w1 == V_ARGV
                            ? "length(ARGV) is the length of ARGV's first element, not a count; "
                              "ARGC holds the number of arguments"
                            : "length(a) of an array is the length of its first element, not a "
                              "count; count the elements with for (k in a) n++;");
        }
    }

    // print and printf: redirections and a parenthesised first value.
    void print(std::size_t i) {
        const char* fn = at(i).w1 == B_PRINT ? "fprint(f, ...)" : "fprintf(f, fmt, ...)";
        if (at(i + 1).code == T_LPAREN) {
            std::size_t c = closing(*toks, i + 1);
            // Only a comma right after the closing parenthesis cuts off the rest of the list.
            // `print (a) b` continues the same expression and is not reported.
            if (c != npos && at(c + 1).code == T_COMMA)
                warn(i, "`print (a), b` is print(a) followed by `, b`: only a is printed; write "
                        "print a, b or print(a, b)");
        }
        int depth = 0;
        for (std::size_t k = i + 1; k < toks->size(); ++k) {
            uint8_t c = at(k).code;
            if (c == T_LPAREN || c == T_LBRACKET) ++depth;
            if (c == T_RPAREN || c == T_RBRACKET) --depth;
            // A negative depth means the statement sits inside brackets that opened before it, so
            // its text is over. At depth 0 a `;`, a header end or a `}` ends it.
            if (depth < 0 || (depth == 0 && (c == T_SEMI || c == T_HEADER_END || c == T_RBRACE)))
                return;
            // Operators inside brackets are deliberate expressions: `print (a > b)` prints a
            // comparison and is not reported.
            if (depth != 0) continue;
            // A comparison with a number, or a shift or an or of numbers, is
            // meant as one; a file name or a command is not.
            uint8_t next = at(k + 1).code;
            // `print x > 5` passes as a real comparison, while `print x > "out"` and `print x > f`
            // are reported. The first hit ends the scan, so a statement gets at most one
            // redirection warning.
            if (c == T_GT && next != T_INT && next != T_FLOAT) {
                warn(k, std::string("`print ... > f` prints a comparison and writes no file; "
                                    "write ") + fn);
                return;
            }
            if (c == T_SHR && (next == T_STRING || next == T_GLOBAL || next == T_LOCAL)) {
                warn(k, std::string("`>>` is a shift here, not appending to a file: call "
                                    "append(f) once, then ") + fn);
                return;
            }
            // Only a string constant after `|` looks like a command. `print a | b` could well be a
            // bitwise or, so it is not reported.
            if (c == T_BOR && next == T_STRING) {
                warn(k, std::string("`|` is bitwise or here, there are no pipes: write a file "
                                    "with ") + fn + " and run the command with system(cmd)");
                return;
            }
        }
    }

    void getline(std::size_t i) {
        const Tok& n = at(i + 1);
        // `getline(v)` has a `(` as its next token and matches neither branch, as does a plain
        // `getline`. The test for `<` after the variable separates the file form from the mere
        // concatenation.
        if (n.code == T_GLOBAL || n.code == T_LOCAL) {
            if (at(i + 2).code == T_LT)
                warn(i, "`getline v < f` compares the result of getline with f (a loop on it "
                        "never ends); read a file with fgetline(f, v)");
            else
                warn(i, "`getline v` is getline followed by v (a concatenation); write "
                        "getline(v)");
        } else if (n.code == T_LT) {
            warn(i, "`getline < f` compares the result of getline with f; read a file with "
                    "fgetline(f)");
        }
    }

    void global(std::size_t i) {
        const Tok& t = at(i);
        // The constant must fill the whole subscript: the tokens `ENVIRON`, `[`, the string and
        // `]`. A key built from several parts has no value that can be checked here.
        if (t.w1 == V_ENVIRON && at(i + 1).code == T_LBRACKET && at(i + 2).code == T_STRING &&
            at(i + 3).code == T_RBRACKET) {
            std::string key = string_constant(at(i + 2).w1);
            if (!numeric(key))
                warn(i, "ENVIRON is indexed by position: ENVIRON[0], ENVIRON[1], ... hold "
                        "NAME=value, so ENVIRON[\"" + key + "\"] is empty; find the entry with "
                        "for (i in ENVIRON) if (ENVIRON[i] ~~ /^" + key + "=/) ...");
        }
        // A variable followed by `(` is also a valid concatenation, so the name must have no other
        // use in any stream and no value from the command line. With `x = 3` somewhere, `x (y)` is
        // accepted; a lone `tolower(s)` is reported.
        if (is_user_global(t) && at(i + 1).code == T_LPAREN && !facts.other_use.count(t.w1) &&
            !facts.assigned_by_v.count(t.w1)) {
            std::string name = global_name(t.w1);
            warn(i, "`" + name + "(...)` is no call: " + name + " is a variable that is never "
                    "assigned and no function, so this is its empty value followed by (...); " +
                    posix_function_hint(name));
        }
    }

    void subscript(std::size_t i) {
        std::size_t c = closing(*toks, i);
        if (c == npos) return;
        int depth = 0;
        for (std::size_t k = i + 1; k < c; ++k) {
            uint8_t x = at(k).code;
            if (x == T_LPAREN || x == T_LBRACKET) ++depth;
            if (x == T_RPAREN || x == T_RBRACKET) --depth;
            // Commas inside inner brackets belong to calls or other lists, so `a[f(i, j)]` passes.
            // Nested subscripts are not missed, because stream calls this method again for each
            // `[`.
            if (x == T_COMMA && depth == 0) {
                warn(i, "`a[i, j]` selects a[j]: the comma is the list operator; join the keys "
                        "with a[i \"\\034\" j], or use levels: a[i][j]");
                return;
            }
        }
    }

    void field(std::size_t i) {
        const Tok& v = at(i + 1);
        uint8_t op = at(i + 2).code;
        // Matches only the three tokens `$`, a variable and the operator. In `($i)++` a `)`
        // follows i, so the form the warning recommends is not itself reported.
        if ((v.code == T_GLOBAL || v.code == T_LOCAL) && (op == T_INCR || op == T_DECR))
            warn(i, op == T_INCR ? "`$i++` is $(i++): it increments i, not the field; write "
                                   "($i)++, or $i += 1 to rebuild $0 too"
                                 : "`$i--` is $(i--): it decrements i, not the field; write "
                                   "($i)--, or $i -= 1 to rebuild $0 too");
    }

    void regex(std::size_t i) { one_character(i, regex_constant(at(i).w1), '/'); }

    // An expression of one character is literal text, also a metacharacter.
    void one_character(std::size_t i, const std::string& text, char quote) {
        // The comparison is with the whole text, so `^a` and an escaped dot pass. Other single
        // characters mean themselves anyway and need no warning.
        if (text != "." && text != "^" && text != "$") return;
        std::string shown = quote + text + quote;
        std::string what = shown + " is a one-character expression, which is literal text: ";
        if (text == ".")
            warn(i, what + "it matches only a dot; write /(.)/ for any character, /\\./ for a dot");
        else if (text == "^")
            warn(i, what + "it matches only a `^`, not the start; to add text at the start write "
                           "s = t s");
        else
            warn(i, what + "it matches only a `$`, not the end; to add text at the end write "
                           "s = s t");
    }

    // Operators that bind tighter than a comparison, on either side of one.
    static bool binds_tighter(uint8_t c) {
        // Such a token beside the operand would pull it into a larger expression. In `substr(s, 1,
        // 1) == 5 + n` the comparison is with the sum, so the 5 must not be taken as the number.
        return c == T_PLUS || c == T_MINUS || c == T_MUL || c == T_DIV || c == T_MOD ||
               c == T_POW || c == T_SHL || c == T_SHR || c == T_CONCAT || c == T_NOT ||
               c == T_COMPL || c == T_FIELD || c == T_MATCHPART || c == T_INCR || c == T_DECR;
    }
    static bool comparison(uint8_t c) {
        return c == T_EQ || c == T_NE || c == T_LT || c == T_LE || c == T_GT || c == T_GE;
    }

    // An integer operand of a comparison: a constant or an integer global.
    bool integer_operand(const Tok& t) const {
        if (t.code == T_INT) return true;
        // Only user globals count, as built-in variables are shut out by the index test. The count
        // comes before at, because a global with no recorded store has no entry.
        return t.code == T_GLOBAL && t.w1 >= kBuiltinVars && facts.integer.count(t.w1) &&
               facts.integer.at(t.w1);
    }

    void substr_compare(std::size_t i) {
        if (at(i + 1).code != T_LPAREN) return;
        std::size_t c = closing(*toks, i + 1);
        if (c == npos) return;
        auto args = arguments(*toks, i + 1, c);
        // Needs exactly three arguments, the last a single token; the next test requires it to be
        // the constant 1. A length held in a variable may be larger at run time, so it proves
        // nothing.
        if (args.size() != 3 || args[2].second != args[2].first + 1) return;
        const Tok& len = at(args[2].first);
        if (len.code != T_INT || len.ival != 1) return;
        const Tok* number = nullptr;
        // substr(...) OP n, with nothing tighter around it.
        bool free_left = i == 0 || (!value_ends_at(*toks, i - 1) && !binds_tighter(at(i - 1).code));
        // In `substr(s, 2, 1) == 5` starting at token 0, the `)` is token 7, the operator 8 and
        // the number 9. Token 10 must neither extend the 5 nor follow it as another operand, which
        // would make a concatenation.
        if (free_left && comparison(at(c + 1).code) && integer_operand(at(c + 2)) &&
            !binds_tighter(at(c + 3).code) && !is_operand(at(c + 3).code) &&
            at(c + 3).code != T_LBRACKET && at(c + 3).code != T_LPAREN)
            number = &at(c + 2);
        // n OP substr(...), likewise.
        if (!number && i >= 2 && comparison(at(i - 1).code) && integer_operand(at(i - 2)) &&
            (i == 2 || (!value_ends_at(*toks, i - 3) && !binds_tighter(at(i - 3).code))) &&
            !binds_tighter(at(c + 1).code) && !is_operand(at(c + 1).code))
            number = &at(i - 2);
        if (!number) return;
        std::string how;
        // One character can equal only a single digit, so only 0 to 9 can be advised as a
        // character constant. For 12, or for a variable, converting the substring with + 0 is the
        // form that fits.
        if (number->code == T_INT && number->ival >= 0 && number->ival <= 9)
            how = "compare with the character '" + std::to_string(number->ival) + "' (or with substr(...) + 0)";
        else
            how = "compare substr(...) + 0 with the number";
        warn(i, "substr(s, i, 1) gives a character, and a character compares with an integer by "
                "its code; " + how);
    }

    // printf, fprintf and sprintf with a constant format: integer division in
    // an argument that a floating conversion prints.
    void float_format(std::size_t i) {
        if (facts.unknown_writes) return;
        std::vector<std::pair<std::size_t, std::size_t>> args;
        if (at(i + 1).code == T_LPAREN) {
            std::size_t c = closing(*toks, i + 1);
            if (c == npos) return;
            args = arguments(*toks, i + 1, c);
        } else {
            // printf without parentheses: its list runs to the end of the statement.
            std::size_t e = i + 1;
            int depth = 0;
            for (; e < toks->size(); ++e) {
                uint8_t x = at(e).code;
                if (x == T_LPAREN || x == T_LBRACKET) ++depth;
                if (x == T_RPAREN || x == T_RBRACKET) --depth;
                // The test for depth 0 or below keeps a `;` inside brackets from ending the list,
                // yet still stops at a statement end when a closer of an outer bracket has been
                // passed.
                if (depth <= 0 && (x == T_SEMI || x == T_HEADER_END || x == T_RBRACE)) break;
            }
            args = split_list(*toks, i + 1, e);
        }
        // fprintf takes the file first, so its format is argument 1. In the other two functions
        // the format is argument 0.
        std::size_t fmt = at(i).w1 == B_FPRINTF ? 1 : 0;
        if (args.size() <= fmt || args[fmt].second != args[fmt].first + 1 ||
            at(args[fmt].first).code != T_STRING)
            return;
        std::string f = string_constant(at(args[fmt].first).w1);
        // The index of the argument the next conversion prints; it must advance for each value
        // consumed, or the wrong argument is examined. With format "%5.2f %*d %g" at argument 0,
        // `%5.2f` uses 1, the `*` uses 2, `%*d` prints 3 and `%g` prints 4.
        std::size_t arg = fmt + 1;
        for (std::size_t p = 0; p < f.size(); ++p) {
            if (f[p] != '%') continue;
            // The increment moves onto the character after the `%`. For `%%` the loop's own
            // increment then passes the second sign, and no argument is consumed.
            if (++p < f.size() && f[p] == '%') continue;
            for (; p < f.size() && std::string("-+ #0123456789.*").find(f[p]) != std::string::npos; ++p)
                if (f[p] == '*') ++arg;
            if (p >= f.size()) break;
            char conv = f[p];
            // With more conversions than arguments there is nothing left to examine, and args[arg]
            // would read past the end of the list.
            if (arg >= args.size()) return;
            // Only floating conversions matter: printing a truncated quotient with `%d` loses
            // nothing that the format would have shown.
            if (std::string("eEfgG").find(conv) != std::string::npos)
                division(args[arg].first, args[arg].second, conv);
            ++arg;
        }
    }

    // Start of the primary that ends at e (inclusive), or npos.
    std::size_t primary_start(std::size_t e) const {
        uint8_t c = at(e).code;
        if (c == T_RPAREN || c == T_RBRACKET) {
            std::size_t o = opening(*toks, e);
            if (o == npos) return npos;
            // A name right before the opener belongs to the same primary, so for `a[i]` or
            // `length(s)` the result is the name and not the bracket. Without it, integer_range
            // would start at the bracket and never see what the name is.
            if (o > 0 && (at(o - 1).code == T_BUILTIN || at(o - 1).code == T_FUNC ||
                          at(o - 1).code == T_GLOBAL || at(o - 1).code == T_LOCAL))
                --o;
            return o;
        }
        return is_operand(c) ? e : npos;
    }

    // End (exclusive) of the primary that starts at b, or npos.
    std::size_t primary_end(std::size_t b) const {
        // Signs are stepped over first, so the divisor in `a / -b` ends after b. The loop cannot
        // run off the tokens, since at returns T_END there.
        std::size_t k = b;
        while (at(k).code == T_MINUS || at(k).code == T_PLUS) ++k;
        uint8_t c = at(k).code;
        if (c == T_LPAREN) {
            std::size_t e = closing(*toks, k);
            return e == npos ? npos : e + 1;
        }
        if (c == T_BUILTIN || c == T_FUNC || c == T_GLOBAL || c == T_LOCAL) {
            if (at(k + 1).code == T_LPAREN || at(k + 1).code == T_LBRACKET) {
                std::size_t e = closing(*toks, k + 1);
                return e == npos ? npos : e + 1;
            }
            return k + 1;
        }
        return is_operand(c) ? k + 1 : npos;
    }

    void division(std::size_t b, std::size_t e, char conv) {
        int depth = 0;
        for (std::size_t k = b; k < e; ++k) {
            uint8_t c = at(k).code;
            if (c == T_LPAREN || c == T_LBRACKET) ++depth;
            if (c == T_RPAREN || c == T_RBRACKET) --depth;
            if (c != T_DIV || k == b) continue;
            // The left operand: the primaries of the *, / and % chain before it.
            std::size_t left = primary_start(k - 1);
            // `2.5 * n / 3` divides the product, not n. With tokens 10 to 14 and b = 10, left
            // starts at 12, sees the `*` at 11 and moves to 10, so the range includes 2.5 and no
            // warning follows. Requiring left > b + 1 keeps left - 2 inside the argument.
            while (left != npos && left > b + 1 &&
                   (at(left - 1).code == T_MUL || at(left - 1).code == T_DIV ||
                    at(left - 1).code == T_MOD))
                left = primary_start(left - 2);
            std::size_t right = primary_end(k + 1);
            // An operand that cannot be delimited, or that reaches beyond this argument, is
            // skipped, and the scan goes on to the next `/`.
            if (left == npos || right == npos || right > e) continue;
            if (integer_range(*toks, left, k, facts) && integer_range(*toks, k + 1, right, facts)) {
                warn(k, std::string("both operands of `/` are integers, so the division drops the "
                                    "fraction before %") + conv +
                            " prints it; make one a double: (a + 0.0) / b");
                // One warning per argument is enough; a further division in the same argument
                // would repeat the advice.
                return;
            }
        }
    }
};

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

}  // namespace

void check_streams(const std::vector<Stream>& streams, const std::vector<Assignment>& assigns,
                   std::vector<Warning>& out) {
    // The facts must be complete before the first stream is checked, because a later stream may
    // assign a name or use it as an array.
    Facts facts = gather(streams, assigns);
    Checker c{facts, out};
    for (const Stream& s : streams) c.stream(s);
}

// Works on the text of the assignments alone and needs no tokens, but a name must already be in
// the global table to count as used. Several warnings may come from one assignment, since only a
// malformed one ends its checks early.
void check_assignments(const std::vector<Assignment>& assigns, std::vector<Warning>& out) {
    std::set<std::string> seen;
    for (const Assignment& a : assigns) {
        auto warn = [&](std::string text) {
            // There is no source line for the command line, so file is 0 and the assignment's
            // ordinal takes the place of the line.
            out.push_back({0, static_cast<uint16_t>(a.ordinal), std::move(text), true});
        };
        std::size_t eq = a.text.find('=');
        // The test for empty text must come first, as the next one reads its first character. `x`,
        // `=5` and `1x=2` all stop here, so the code below can rely on having an `=`.
        if (a.text.empty() || !is_name_start(a.text[0]) || eq == std::string::npos) {
            warn("'" + a.text + "' is no assignment (name=value) and is ignored");
            continue;
        }
        std::string name = a.text.substr(0, eq);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        std::string value = a.text.substr(eq + 1);
        // If the value is nothing but blanks, find_first_not_of gives npos, and the whole size is
        // erased so that an empty value remains. Otherwise only the leading blanks go.
        value.erase(0, value.find_first_not_of(" \t") == std::string::npos
                           ? value.size()
                           : value.find_first_not_of(" \t"));
        // insert reports false for a name already in the set. The repeated assignment still goes
        // through the remaining checks.
        if (!seen.insert(name).second)
            warn(name + " is given again: the first -v for a name wins");
        if (global_lookup(name) == 0)
            warn(name + " is not used by the Utility: the run stops with error 4000 "
                        "(Command Line Variable Set - Not Used)");
        // For `T=New York` the blank is at position 3, so the warning shows "New". Leading blanks
        // are already gone, so position 0 cannot occur here.
        std::size_t blank = value.find_first_of(" \t");
        if (blank != std::string::npos)
            warn("value ends at the first blank or tab: " + name + " gets \"" +
                 value.substr(0, blank) + "\"; assign the whole text in BEGIN");
        // If there is no blank, blank is npos and substr takes the whole value, so the suggested
        // assignment shows the full text.
        if (value.find('\\') != std::string::npos)
            warn("values take no escapes: a backslash stays a backslash (OFS=\\t gives a "
                 "backslash and a t); assign in BEGIN instead: " + name + " = \"" +
                 value.substr(0, blank) + "\";");
        // Only the part before the first blank counts as the value. In `x="NR"` with its quotes
        // kept, the first character is a quote and not a name start, so the quoted form the
        // warning suggests passes.
        std::string first = value.substr(0, blank);
        if (!first.empty() && is_name_start(first[0]) && global_lookup(first) != 0)
            warn("value " + first + " is the name of a variable, so " + name +
                 " gets that variable's value; quote it: -v '" + name + "=\"" + first + "\"'");
    }
}

}  // namespace orvik::lint
