// File information from stat(): DOS date and time words from the modification
// time in local time, attribute bits (directory, read-only when the user may
// not write, hidden for a leading '.', archive for a regular file).
#include "platform/fileinfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace orvik {

namespace {

// Seven bits hold the year, so 1980 + 127 = 2107 is the last one that fits. dos_date and dos_time
// both test the range here, so a moment outside it clears the two words together.
bool local_parts(std::time_t t, std::tm& out) {
    if (!localtime_r(&t, &out)) return false;
    int year = out.tm_year + 1900;
    return year >= 1980 && year <= 2107;
}

}  // namespace

uint16_t dos_date(std::time_t t) {
    std::tm tm{};
    if (!local_parts(t, tm)) return 0;
    // tm_mon counts from 0, the packed month from 1. 15 March 2024 gives 44 << 9 | 3 << 5 | 15 =
    // 22528 + 96 + 15 = 22639.
    return static_cast<uint16_t>(((tm.tm_year + 1900 - 1980) << 9) | ((tm.tm_mon + 1) << 5) |
                                 tm.tm_mday);
}

uint16_t dos_time(std::time_t t) {
    std::tm tm{};
    if (!local_parts(t, tm)) return 0;
    int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second still fits the field
    // 13:45:30 gives 26624 + 1440 + 15 = 28079; odd seconds round down.
    return static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (sec / 2));
}

std::string_view file_name_part(std::string_view name) {
    std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string_view directory_part(std::string_view name) {
    std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash + 1);
}

std::string current_directory_slash() {
    std::vector<char> buf(PATH_MAX + 1);
    if (!::getcwd(buf.data(), buf.size())) return "./";
    std::string d(buf.data());
    if (d.empty() || d.back() != '/') d += '/';
    return d;
}

bool file_attributes(std::string_view path, FileInfo& info) {
    std::string p(path);
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return false;
    // Compared as off_t before the cast; narrowing first would wrap a size of 2^32 + 5 to 5.
    info.size = st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX
                                                            : static_cast<uint32_t>(st.st_size);
    info.date = dos_date(st.st_mtime);
    info.time = dos_time(st.st_mtime);
    uint8_t a = 0;
    if (S_ISDIR(st.st_mode)) a |= kAttrDirectory;
    if (S_ISREG(st.st_mode)) a |= kAttrArchive;
    if (::access(p.c_str(), W_OK) != 0) a |= kAttrReadOnly;
    std::string_view base = file_name_part(path);
    // A path such as "src/" has an empty last part, so the emptiness test must come before
    // base[0].
    if (!base.empty() && base[0] == '.') a |= kAttrHidden;
    info.attributes = a;
    return true;
}

bool describe_file(std::string_view name, std::string_view path, FileInfo& info) {
    // An empty path means the file was opened under the name as written.
    if (path.empty()) path = name;
    info.full_name = std::string(name);
    info.short_name = std::string(file_name_part(name));
    std::string_view dir = directory_part(path);
    info.directory = dir.empty() ? current_directory_slash() : std::string(dir);
    // The three names are already set when this fails; size, date, time and attributes then keep
    // their old values.
    return file_attributes(path, info);
}

}  // namespace orvik
