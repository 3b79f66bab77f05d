// File lookup through the search path.
#include "platform/search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvik {

// Really opens the file, so the user's permissions count and not just its existence.
static bool readable(const std::string& p) {
    int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool has_directory(std::string_view name) { return name.find('/') != std::string_view::npos; }

std::string find_file(std::string_view name, std::string_view search_path) {
    std::string n(name);
    if (n.empty()) return {};
    if (readable(n)) return n;
    if (has_directory(name)) return {};
    std::size_t start = 0;
    // Setting end to the size makes the next start size + 1, which ends the loop: "a;b" is cut at
    // 0 and 2, then start is 4.
    while (start <= search_path.size()) {
        std::size_t end = search_path.find(';', start);
        if (end == std::string_view::npos) end = search_path.size();
        std::string dir(search_path.substr(start, end - start));
        // Skips empty elements, as in "a;;b"; back() below needs at least one character.
        if (!dir.empty()) {
            if (dir.back() != '/') dir += '/';
            std::string p = dir + n;
            if (readable(p)) return p;
        }
        start = end + 1;
    }
    return {};
}

}  // namespace orvik
