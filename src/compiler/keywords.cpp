// The reserved-name table (an exact-match lookup whose results already carry
// the corrections that names sharing one id get by their letters) and the
// signature table of the built-in functions.
#include "compiler/keywords.h"

#include <cstddef>
#include <cstdint>

namespace orvik {

namespace {

// Several names may share an id, as delete and deletea do, but a name may appear only once. Ids of
// built-in functions are also row numbers in kSignatures, so they cannot be changed on their own.
struct Reserved {
    std::string_view name;
    int id;
};

// Names sharing an id are listed with the id their letters select (print 1,
// printf 3, fprint 2, fprintf 4, ...), so no correction is needed at lookup.
constexpr Reserved kReserved[] = {
    {"print", 1}, {"fprint", 2}, {"printf", 3}, {"fprintf", 4},
    {"putc", 5}, {"fputc", 6},
    {"getline", 7}, {"fgetline", 8}, {"getc", 9}, {"fgetc", 10},
    {"srchrecord", 11}, {"fsrchrecord", 12},
    {"append", 13}, {"findfile", 14}, {"close", 15}, {"get_FNR", 16}, {"length", 17},
    {"strupr", 18}, {"strlwr", 19}, {"match", 20}, {"sub", 21}, {"gsub", 22}, {"index", 23},
    {"split", 24}, {"substr", 25}, {"srev", 26}, {"strim", 27}, {"stran", 28}, {"center", 29},
    {"copies", 30}, {"deletec", 31}, {"insert", 32}, {"overlay", 33}, {"remove", 34},
    {"replace", 35}, {"justify", 36}, {"srange", 37}, {"sprintf", 38}, {"stime", 39},
    {"sdate", 40}, {"jdn", 41}, {"cal", 42}, {"rotate", 43}, {"atan2", 44},
    {"cos", 45}, {"acos", 53}, {"exp", 46}, {"int", 47}, {"log", 48}, {"log10", 55},
    {"sin", 49}, {"asin", 54}, {"sqrt", 50}, {"cosh", 51}, {"sinh", 52}, {"fract", 56},
    {"pi", 57}, {"srand", 58}, {"rand", 59}, {"system", 60}, {"execute", 61},
    {"pd_sym", 62}, {"ud_sym", 63}, {"e_type", 64}, {"resetre", 65},

    {"break", 100}, {"case", 101}, {"continue", 102}, {"cycle", 103}, {"delete", 104},
    {"deletea", 104}, {"default", 106}, {"do", 107}, {"else", 109}, {"endfile", 110},
    {"exit", 111}, {"for", 112}, {"if", 113}, {"in", 114}, {"local", 115}, {"next", 116},
    {"return", 117}, {"switch", 118}, {"while", 119},

    {"BEGIN", 200}, {"END", 201}, {"function", 202}, {"INITIAL", 203}, {"INITIALIZE", 203},
    {"FINAL", 204}, {"FINALIZE", 204}, {"NOMATCH", 205}, {"GROUP", 206},

    {"RLENGTH", 300}, {"CLENGTH", 301}, {"MLENGTH", 302},
    {"RSTART", 303}, {"CSTART", 304}, {"MSTART", 305},
    {"FALSE", 306}, {"FILENAME", 307}, {"FNR", 308}, {"FS", 309}, {"LONGEST_EXP", 310},
    {"NF", 311}, {"NR", 312}, {"OFMT", 313}, {"OFS", 314}, {"ORS", 315}, {"RETAIN_FS", 316},
    {"RS", 317}, {"TRANS_FROM", 318}, {"TRANS_TO", 319}, {"TRUE", 320}, {"DEGREES", 321},
    {"_arg_chk", 322}, {"ARGC", 323}, {"ARGI", 324}, {"ARGV", 325}, {"TRACE", 326},
    {"NG", 327}, {"CYCLE_COUNT", 328}, {"MAX_CYCLE", 329}, {"ENVIRON", 330},
    {"ECHO_INPUT", 331}, {"Orvik_Path", 332}, {"Gregorian", 333}, {"FILE_SORT", 334},
    {"SUBSEP", 335}, {"MATCH_INDEX", 336}, {"FILE_SEARCH", 337}, {"FILE_SEARCH_PAT", 338},
    {"SPAN_RECORDS", 339}, {"FILEDATE", 340}, {"FILETIME", 341}, {"FILESIZE", 342},
    {"FILEPATH", 343}, {"FILEATTR", 344}, {"FILEDATE_CREATE", 345}, {"FILETIME_CREATE", 346},
    {"FILEDATE_LACCESS", 347}, {"FILETIME_LACCESS", 348}, {"CONVFMT", 349}, {"RT", 350},
    {"RECLEN", 351}, {"FIELDWIDTHS", 352}, {"FIELDFILL", 353}, {"IGNORECASE", 354},
    {"DELAY_INPUT_PARSE", 355},

    {"vargc", 400}, {"vargv", 400},
};

// The names are fixed, so their hash index is built by the compiler: nothing
// is allocated or filled when the program starts.
constexpr uint32_t name_hash(std::string_view s) {
    // This is 32-bit FNV-1a: each byte is XORed in before the multiplication. Unsigned overflow
    // wraps by definition, which also keeps it legal in a constant expression. The cast to uint8_t
    // makes bytes above 127 hash alike whether char is signed or not.
    uint32_t h = 2166136261u;
    for (char c : s) {
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}

// Counted from the table, so a new name needs no number changed here and the assertions below
// check the new size by themselves.
constexpr std::size_t kReservedCount = sizeof kReserved / sizeof kReserved[0];
constexpr uint32_t kReservedSlots = 512;  // a power of two, over twice the names
// At least half of the slots stay free, which keeps probe runs short and guarantees the free slot
// that ends every search. The 151 names listed need 302 slots, so 256 would be too few and 512 is
// the next power of two.
static_assert(kReservedSlots >= 2 * kReservedCount);

// Holds positions instead of copies of the names, one byte per slot. Storing the position plus 1
// leaves 0 to mark a free slot: print, at position 0, is stored as 1, and vargv, at position 150,
// as 151.
struct ReservedIndex {
    uint8_t slot[kReservedSlots] = {};  // 1 + position in kReserved; 0 free
};
// The stored value must fit in a byte. This allows up to 254 names; a larger table needs a wider
// slot type.
static_assert(kReservedCount < 255);

// Fills the index by open addressing with linear probing: a name goes into the slot its hash
// selects or, if that is taken, into the next free one. reserved_id must follow the same path to
// find it.
constexpr ReservedIndex make_reserved_index() {
    ReservedIndex x;
    for (std::size_t k = 0; k < kReservedCount; ++k) {
        // Masking with 511 equals the remainder modulo 512 only because the slot count is a power
        // of two.
        uint32_t pos = name_hash(kReserved[k].name) & (kReservedSlots - 1);
        // Equal names hash to the same first slot, so a second entry always meets the earlier one
        // on its way to a free slot. The throw there cannot be part of a constant expression,
        // hence the compiler rejects the table.
        while (x.slot[pos]) {
            // A name listed twice stops the build here.
            if (kReserved[x.slot[pos] - 1].name == kReserved[k].name) throw "duplicate reserved name";
            // The mask wraps the walk from slot 511 to slot 0.
            pos = (pos + 1) & (kReservedSlots - 1);
        }
        // Entries are only added, never removed, so no gap can open between a name's first slot
        // and the one it ends up in.
        x.slot[pos] = static_cast<uint8_t>(k + 1);
    }
    return x;
}

// Being constexpr forces the evaluation at compile time; as an ordinary variable the duplicate
// check could be left to run at start-up.
constexpr ReservedIndex kReservedIndex = make_reserved_index();

// Count masks.
constexpr uint8_t C0 = 1 << 0, C1 = 1 << 1, C2 = 1 << 2, C3 = 1 << 3, C4 = 1 << 4;

// Operand kinds of results.
constexpr uint16_t K_STR = 3, K_REGEX = 6, K_CHAR = 7, K_INT = 8, K_FLOAT = 9, K_VAR = 10;

// name, special (count only), counts, deferred, bare, result
const BuiltinSignature kSignatures[kBuiltinCount + 1] = {
    {"", true, 0, 0, false, K_INT},
    {"print", false, 0, 0, true, K_INT},
    {"fprint", false, 0, 0, true, K_INT},
    {"printf", false, 0, 0, true, K_INT},
    {"fprintf", false, 0, 0, false, K_INT},
    {"putc", true, C1, 0, false, K_CHAR},
    {"fputc", true, C2, 0, false, K_CHAR},
    {"getline", false, C0 | C1, 0, true, K_INT},
    {"fgetline", false, C1 | C2, 0, false, K_INT},
    {"getc", true, C0, 0, true, K_CHAR},
    {"fgetc", true, C1, 0, false, K_CHAR},
    {"srchrecord", true, C1 | C2 | C3, 0, false, K_INT},
    {"fsrchrecord", true, C2 | C3 | C4, 0, false, K_INT},
    {"append", true, C1, 0, false, K_INT},
    {"findfile", true, C1 | C2 | C3, 0, false, K_INT},
    {"close", true, C1, 0, false, K_INT},
    {"get_FNR", true, C0 | C1, 0, false, K_INT},
    {"length", true, C0 | C1, 0, true, K_INT},
    {"strupr", true, C1, 0, false, K_STR},
    {"strlwr", true, C1, 0, false, K_STR},
    {"match", true, C2, 0, false, K_INT},
    {"sub", true, C2 | C3, 1 << 1, false, K_INT},
    {"gsub", true, C2 | C3, 1 << 1, false, K_INT},
    {"index", true, C2, 0, false, K_INT},
    {"split", false, C2 | C3, 0, false, K_INT},
    {"substr", true, C2 | C3, 0, false, K_STR},
    {"srev", true, C1, 0, false, K_STR},
    {"strim", true, C1 | C2 | C3, 0, false, K_STR},
    {"stran", true, C1 | C2 | C3, 0, false, K_STR},
    {"center", true, C2 | C3, 0, false, K_STR},
    {"copies", true, C2, 0, false, K_STR},
    {"deletec", true, C3, 0, false, K_STR},
    {"insert", true, C3, 0, false, K_STR},
    {"overlay", true, C3, 0, false, K_STR},
    {"remove", true, C2, 0, false, K_STR},
    {"replace", true, C1, 0, false, K_STR},
    {"justify", false, C3 | C4, 0, false, K_STR},
    {"srange", true, C2, 0, false, K_STR},
    {"sprintf", false, 0, 0, false, K_INT},
    {"stime", true, C1 | C2 | C4, 0, false, K_STR},
    {"sdate", true, C1 | C2 | C4, 0, false, K_STR},
    {"jdn", true, C0 | C1 | C3, 0, true, K_INT},
    {"cal", true, C2, 0, false, K_STR},
    {"rotate", false, C1, 0, false, K_INT},
    {"atan2", true, C2, 0, false, K_FLOAT},
    {"cos", true, C1, 0, false, K_FLOAT},
    {"exp", true, C1, 0, false, K_FLOAT},
    {"int", true, C1, 0, false, K_INT},
    {"log", true, C1, 0, false, K_FLOAT},
    {"sin", true, C1, 0, false, K_FLOAT},
    {"sqrt", true, C1, 0, false, K_FLOAT},
    {"cosh", true, C1, 0, false, K_FLOAT},
    {"sinh", true, C1, 0, false, K_FLOAT},
    {"acos", true, C1, 0, false, K_FLOAT},
    {"asin", true, C1, 0, false, K_FLOAT},
    {"log10", true, C1, 0, false, K_FLOAT},
    {"fract", true, C1, 0, false, K_FLOAT},
    {"pi", true, C0, 0, true, K_FLOAT},
    {"srand", true, C0 | C1, 0, true, K_INT},
    {"rand", true, C0, 0, false, K_INT},
    {"system", true, C1, 0, false, K_INT},
    {"execute", true, C1 | C2 | C3, 0, false, K_INT},
    {"pd_sym", false, C1 | C2, 0, false, K_VAR},
    {"ud_sym", false, C1 | C2, 0, false, K_VAR},
    {"e_type", true, C1, 0, false, K_INT},
    {"resetre", true, C0, 0, false, K_REGEX},
};

}  // namespace

// Returns the id of an exactly matching name, or 0, which no entry uses. Letter case counts:
// `print` gives 1 and `Print` gives 0. Nothing is allocated or changed by a lookup.
int reserved_id(std::string_view name) {
    uint32_t pos = name_hash(name) & (kReservedSlots - 1);
    // Repeats the walk of make_reserved_index. A free slot proves the name absent, since insertion
    // would have used that slot.
    while (uint8_t k = kReservedIndex.slot[pos]) {
        const Reserved& r = kReserved[k - 1];
        // The comparison is needed even at the first slot, because different names can share a
        // hash position or be pushed along by their neighbours.
        if (r.name == name) return r.id;
        pos = (pos + 1) & (kReservedSlots - 1);
    }
    return 0;
}

// The id is the row number, so the rows must stand in id order: acos is listed beside cos in
// kReserved but has id 53 and its row comes after sinh. A new built-in needs its name there, its
// row here and a matching kBuiltinCount.
const BuiltinSignature* builtin_signature(int id) {
    // Row 0 only fills the place before id 1 and is not handed out, so the 0 that reserved_id
    // gives for an unknown name yields null, as does a number past the table.
    if (id < 1 || id > kBuiltinCount) return nullptr;
    return &kSignatures[id];
}

// Unlike builtin_signature this never returns null for a bad id but an empty string, so the result
// can be put into a text without a test. The characters are literals and must not be freed.
const char* builtin_name(int id) {
    const BuiltinSignature* s = builtin_signature(id);
    return s ? s->name : "";
}

}  // namespace orvik
