// The `findfile` built-in: directory entries matching a wild card listed into
// an array, filtered by attribute letters and ordered by FILE_SORT; and the
// attribute-letter text that FILEATTR shares with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "eval/builtin.h"
#include "platform/dirlist.h"

namespace orvik {

// The letters of an attribute byte in the order a d h r s v ("" for none).
std::string attribute_letters(uint8_t bits);

// Most entries one call lists.
constexpr std::size_t kFindfileLimit = 500;

// The attribute argument read as findfile does: each of a d h r s v (any
// case) adds its bit, z asks for entries without any bit and ends the
// reading, other characters are ignored.
struct AttributeRequest {
    uint8_t bits = 0;
    bool none = false;  // z
};
AttributeRequest parse_attribute_request(std::string_view letters);

// One FILE_SORT key: what it compares and whether a '-' reversed it.
enum class SortKey : uint8_t { WriteDate, WriteTime, CreateDate, CreateTime, AccessDate,
                               AccessTime, Size, Name, Extension };
struct SortStep {
    SortKey key;
    bool reversed;
};
// The key list of a FILE_SORT text: read left to right, case-insensitively;
// each key counts once; one '-' reverses the key that follows it.
std::vector<SortStep> parse_file_sort(std::string_view text);
// Stable: entries equal on every key keep their listing order.
void sort_entries(std::vector<DirEntry>& entries, const std::vector<SortStep>& keys);

// findfile(a [, pattern [, attributes]]): the number of entries listed.
Cell* bi_findfile(BuiltinArgs& args);

}  // namespace orvik
