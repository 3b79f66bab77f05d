// findfile: the pattern split into its directory and its wild card, the
// platform search filtered by the attribute letters, at most 500 entries,
// the FILE_SORT ordering, and the result array a[0], a[i]["name"], ...
#include "builtins/findfile.h"

#include <algorithm>

#include "builtins/args.h"
#include "driver/diag.h"
#include "platform/fileinfo.h"
#include "values/array.h"
#include "values/vars.h"

namespace orvik {

namespace {

// Lists directory entries into the caller's array and returns how many were stored. bi_findfile
// empties the array, splits the pattern, and gives search_directory a predicate built from the
// attribute letters. The DirEntry records that come back are ordered in place by sort_entries and
// then written by store_entry as rows numbered from 1, because row 0 holds the directory text. The
// table kLetters drives both the reading and the writing of attribute letters, so the two
// directions agree, and its order is the order of the letters in the result.
unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

struct Letter {
    char letter;
    uint8_t bit;
};
constexpr Letter kLetters[] = {{'a', kAttrArchive},  {'d', kAttrDirectory}, {'h', kAttrHidden},
                               {'r', kAttrReadOnly}, {'s', kAttrSystem},    {'v', kAttrVolume}};

// The name without its extension, and the extension: split at the last dot;
// a dot that ends the name leaves an empty extension.
std::string_view base_of(std::string_view n) {
    std::size_t dot = n.rfind('.');
    return dot == std::string_view::npos ? n : n.substr(0, dot);
}
std::string_view extension_of(std::string_view n) {
    std::size_t dot = n.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : n.substr(dot + 1);
}

// Puts the larger value first: descending(5, 3) is -1. It compares instead of subtracting, since a
// difference of wide or unsigned values could wrap and give the wrong sign.
template <typename T>
int descending(T a, T b) {
    return a > b ? -1 : (a < b ? 1 : 0);
}

// Negative means a comes before b. Dates, times and sizes put the larger value first, while names
// and extensions ascend by byte value, so "B" sorts before "a". An entry carries one date and one
// time, so the write, create and access keys give the same order.
int compare_key(const DirEntry& a, const DirEntry& b, SortKey k) {
    switch (k) {
        case SortKey::WriteDate:
        case SortKey::CreateDate:
        case SortKey::AccessDate: return descending(a.date, b.date);
        case SortKey::WriteTime:
        case SortKey::CreateTime:
        case SortKey::AccessTime: return descending(a.time, b.time);
        case SortKey::Size: return descending(a.size, b.size);
        // The extension is left out here, so "a.txt" and "a.cpp" tie on this key and only a later
        // key can separate them.
        case SortKey::Name: return base_of(a.name).compare(base_of(b.name));
        case SortKey::Extension: return extension_of(a.name).compare(extension_of(b.name));
    }
    return 0;
}

// The directory shown as a[0] and searched, and the wild card on the name.
struct PatternParts {
    std::string directory;  // as a[0] shows it
    std::string search;     // where to search ("" = the current directory)
    std::string_view name;
};

PatternParts split_pattern(std::string_view pattern) {
    PatternParts p;
    std::size_t slash = pattern.rfind('/');
    if (slash == std::string_view::npos) {
        // Only the shown directory is filled in; search stays empty, which stands for the current
        // directory.
        p.directory = current_directory();
        p.name = pattern;
    } else {
        std::string_view d = pattern.substr(0, slash);
        while (!d.empty() && d.back() == '/') d.remove_suffix(1);
        // A pattern right under the root keeps "/" as its directory.
        p.directory = d.empty() ? std::string("/") : std::string(d);
        p.search = p.directory;
        p.name = pattern.substr(slash + 1);
    }
    // A pattern that names only a directory lists all of it.
    if (p.name.empty()) p.name = "*.*";
    return p;
}

// Addresses array[index][key] with two subscript cells built on the stack, an integer and a
// string.
Cell* sub_element(Cell* array, int32_t index, StrRep* key) {
    Cell i;
    i.type = VT_INT;
    i.v.i = index;
    Cell k;
    k.type = VT_STRING;
    k.v.s = key;
    const Cell* subs[2] = {&i, &k};
    return array_element(array, subs, 2);
}

void store_entry(Cell* array, int32_t i, const DirEntry& e) {
    static StrRep* const kName = str_static("name");
    static StrRep* const kSize = str_static("size");
    static StrRep* const kAttr = str_static("attr");
    static StrRep* const kDates[3] = {str_static("wdate"), str_static("cdate"), str_static("adate")};
    static StrRep* const kTimes[3] = {str_static("wtime"), str_static("ctime"), str_static("atime")};
    cell_set_text(sub_element(array, i, kName), e.name);
    Cell* size = sub_element(array, i, kSize);
    // Integer cells hold signed 32 bits, so a size of 2147483648 or more is stored as a float
    // instead of turning negative.
    if (e.size > 0x7fffffffu)
        cell_set_float(size, static_cast<double>(e.size));
    else
        cell_set_int(size, static_cast<int32_t>(e.size));
    // All three date keys receive the same value, as do the three time keys below, because
    // DirEntry has a single date and a single time.
    for (StrRep* k : kDates) cell_set_int(sub_element(array, i, k), e.date);
    for (StrRep* k : kTimes) cell_set_int(sub_element(array, i, k), e.time);
    cell_set_text(sub_element(array, i, kAttr), attribute_letters(e.attributes));
}

}  // namespace

std::string attribute_letters(uint8_t bits) {
    std::string s;
    for (const Letter& l : kLetters)
        if (bits & l.bit) s += l.letter;
    return s;
}

AttributeRequest parse_attribute_request(std::string_view letters) {
    AttributeRequest r;
    for (char ch : letters) {
        unsigned char c = lower(static_cast<unsigned char>(ch));
        // Bits gathered before the z are kept: "dz" accepts directories and entries without
        // attributes, while "zd" stops before the d and accepts only the latter.
        if (c == 'z') {
            r.none = true;
            break;
        }
        for (const Letter& l : kLetters)
            if (c == static_cast<unsigned char>(l.letter)) r.bits |= l.bit;
    }
    return r;
}

std::vector<SortStep> parse_file_sort(std::string_view text) {
    std::vector<SortStep> keys;
    // One flag for each SortKey value, indexed by the enum's number; a new key needs a larger
    // array.
    bool taken[9] = {};
    bool minus_used = false, minus_pending = false;
    auto take = [&](SortKey k) {
        // A repeated key returns before the pending minus is used up, so in "s-sn" the minus
        // passes over the second s and reverses the name.
        if (taken[static_cast<int>(k)]) return;
        taken[static_cast<int>(k)] = true;
        keys.push_back({k, minus_pending});
        minus_pending = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = lower(static_cast<unsigned char>(text[i]));
        // At the end of the text next is 0, which never forms a pair.
        unsigned char next = i + 1 < text.size() ? lower(static_cast<unsigned char>(text[i + 1])) : 0;
        bool pair = next == 'd' || next == 't';
        switch (c) {
            case 'w':
            case 'c':
            case 'a':
                // Without a following d or t the letter is dropped and the next character is read
                // on its own: "wn" sorts by name only.
                if (!pair) break;
                ++i;
                if (c == 'w') take(next == 'd' ? SortKey::WriteDate : SortKey::WriteTime);
                if (c == 'c') take(next == 'd' ? SortKey::CreateDate : SortKey::CreateTime);
                if (c == 'a') take(next == 'd' ? SortKey::AccessDate : SortKey::AccessTime);
                break;
            case 's': take(SortKey::Size); break;
            case 'n': take(SortKey::Name); break;
            case 'e': take(SortKey::Extension); break;
            case '-':
                // Only the first minus in the whole text has an effect. "-sn" gives smallest size
                // first, then names ascending.
                if (!minus_used) minus_used = minus_pending = true;
                break;
            default: break;
        }
    }
    return keys;
}

void sort_entries(std::vector<DirEntry>& entries, const std::vector<SortStep>& keys) {
    if (keys.empty() || entries.size() < 2) return;
    // The first key on which the entries differ decides. Full ties must return false both ways
    // round, as std::stable_sort requires a strict ordering.
    std::stable_sort(entries.begin(), entries.end(), [&](const DirEntry& a, const DirEntry& b) {
        for (const SortStep& s : keys) {
            int r = compare_key(a, b, s.key);
            if (r != 0) return s.reversed ? r > 0 : r < 0;
        }
        return false;
    });
}

Cell* bi_findfile(BuiltinArgs& a) {
    if (a.count < 1) report_error(E_FINDFILE_NEEDS_VARIABLE);
    ValueRef* target = a.refs[0];
    // The target must be a whole variable; an element such as a[1] is refused.
    if (target->subscripts > 0) report_error(E_FINDFILE_ARRAY_TO_SCALAR);
    Cell* array = target->cell;
    if (!array || !array->owner) report_error(E_FINDFILE_NEEDS_VARIABLE);

    // The old contents go before the pattern is checked, so a pattern of the wrong type ends in an
    // error with the array already emptied.
    array_clear(array);
    std::string_view pattern = "*.*";
    if (a.count >= 2) {
        const Cell* p = a.cell(1);
        if (!is_string_type(p->type)) report_error(E_FINDFILE_PATTERN_NOT_TEXT);
        if (!p->text().empty()) pattern = p->text();
    }
    PatternParts parts = split_pattern(pattern);
    cell_set_text(array_element_int(array, 0), parts.directory);

    bool filtered = a.count >= 3;
    AttributeRequest req;
    if (filtered) {
        std::string scratch;
        req = parse_attribute_request(arg_text(a, 2, scratch));
    }
    auto accept = [&](const DirEntry& e) {
        // With no attribute argument everything passes. With one, an entry needs at least one
        // requested bit, or no bits at all when z was given; letters that name no attribute
        // therefore list nothing.
        if (!filtered) return true;
        if (req.none && e.attributes == 0) return true;
        return (e.attributes & req.bits) != 0;
    };
    std::vector<DirEntry> entries =
        search_directory(parts.search, parts.name, req.bits, accept, kFindfileLimit);

    // FILE_SORT counts only when it holds nonempty text; a number there leaves the listing order
    // as it is.
    const Cell* fs = builtin_cell(V_FILE_SORT);
    if (entries.size() > 1 && is_string_type(fs->type) && !fs->text().empty())
        sort_entries(entries, parse_file_sort(fs->text()));

    for (std::size_t i = 0; i < entries.size(); ++i)
        store_entry(array, static_cast<int32_t>(i + 1), entries[i]);
    return int_result(a, static_cast<int32_t>(entries.size()));
}

}  // namespace orvik
