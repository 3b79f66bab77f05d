// File information in the forms the Utility sees: size, the DOS date and time
// words of the last write (local time), the DOS attribute byte, and a found
// file's name split into its full name, file-name part and directory.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace orvik {

// DOS attribute bits.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

// Packed DOS date (year - 1980 in bits 9..15, month 5..8, day 0..4) and time
// (hour 11..15, minute 5..10, second / 2 in 0..4) of a moment in local time.
// Both are 0 for a year before 1980 (or after 2107, which the date cannot hold).
uint16_t dos_date(std::time_t t);
uint16_t dos_time(std::time_t t);

struct FileInfo {
    std::string full_name;   // the name as written
    std::string short_name;  // the name without its directory
    std::string directory;   // the directory where it was found, ending with '/'
    uint32_t size = 0;       // bytes (saturated at 2^32 - 1)
    uint16_t date = 0;
    uint16_t time = 0;
    uint8_t attributes = 0;
};

// The file-name part of a name (after its last '/') and its directory part
// (up to and including the last '/', empty when there is none).
std::string_view file_name_part(std::string_view name);
std::string_view directory_part(std::string_view name);

// Describes a file given by `name` as written and opened under `path` (the
// name itself, or a search-path directory + '/' + name). The directory is
// the path's directory part, or the current working directory + '/' when the
// path has none. False when the file cannot be examined.
bool describe_file(std::string_view name, std::string_view path, FileInfo& info);

// Size, date, time and attributes of the file at `path`; false when it
// cannot be examined. `name` decides the hidden bit (a leading '.').
bool file_attributes(std::string_view path, FileInfo& info);

// The current working directory ending with '/' ("./" when it is unknown).
std::string current_directory_slash();

}  // namespace orvik
