// Directory search over opendir/readdir: names filtered by fnmatch, sorted so
// that a listing does not depend on the file system's order, and described
// with the same attribute rules as every other file the Utility sees.
#include "platform/dirlist.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/fileinfo.h"

namespace orvik {

namespace {

// A name's entry. A name that stat cannot follow (a dangling symbolic link)
// is described from the link itself.
bool describe(const std::string& path, const std::string& name, DirEntry& e) {
    FileInfo info;
    e.name = name;
    if (file_attributes(path, info)) {
        e.size = info.size;
        e.date = info.date;
        e.time = info.time;
        e.attributes = info.attributes;
        return true;
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    e.size = st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX
                                                         : static_cast<uint32_t>(st.st_size);
    e.date = dos_date(st.st_mtime);
    e.time = dos_time(st.st_mtime);
    e.attributes = kAttrReadOnly;  // nothing can be written through it
    if (name[0] == '.') e.attributes |= kAttrHidden;
    return true;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*") return true;
    // fnmatch works on C strings: a NUL in either text ends it, so such a
    // pattern or name matches only up to there; names never hold one.
    std::string p(pattern), n(name);
    return ::fnmatch(p.c_str(), n.c_str(), 0) == 0;
}

std::vector<DirEntry> search_directory(std::string_view directory, std::string_view pattern,
                                       uint8_t mask,
                                       const std::function<bool(const DirEntry&)>& accept,
                                       std::size_t limit) {
    std::vector<DirEntry> out;
    std::string dir = directory.empty() ? std::string(".") : std::string(directory);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    std::vector<std::string> names;
    while (struct dirent* ent = ::readdir(d)) {
        const char* n = ent->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
        if (n[0] == '.' && !(mask & kAttrHidden)) continue;
        if (!wildcard_match(pattern, n)) continue;
        names.emplace_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    std::string prefix = dir;
    if (prefix.back() != '/') prefix += '/';
    for (const std::string& n : names) {
        if (out.size() >= limit) break;
        DirEntry e;
        if (!describe(prefix + n, n, e)) continue;  // gone since it was listed
        if ((e.attributes & kAttrDirectory) && !(mask & kAttrDirectory)) continue;
        if (accept(e)) out.push_back(std::move(e));
    }
    return out;
}

std::string current_directory() {
    char* cwd = ::getcwd(nullptr, 0);  // sized to fit, however deep
    if (!cwd) return {};
    std::string d(cwd);
    std::free(cwd);
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
}

}  // namespace orvik
