// File lookup through the search path, and reading a whole file in one pass.
#include "platform/search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvik {

namespace {

// Whether an open for reading would succeed, asked without opening: opening a
// FIFO waits for its writer, and closing it again would cost the writer its
// data. Effective ids decide, as they do for open.
bool readable(const std::string& p) {
    if (p.find('\0') != std::string::npos) return false;
    return ::faccessat(AT_FDCWD, p.c_str(), R_OK, AT_EACCESS) == 0;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool has_directory(std::string_view name) { return name.find('/') != std::string_view::npos; }

std::vector<std::string> search_directories(std::string_view search_path) {
    std::vector<std::string> dirs;
    std::size_t start = 0;
    while (start <= search_path.size()) {
        std::size_t end = search_path.find(';', start);
        if (end == std::string_view::npos) end = search_path.size();
        std::string_view dir = search_path.substr(start, end - start);
        while (!dir.empty() && blank(dir.front())) dir.remove_prefix(1);
        while (!dir.empty() && blank(dir.back())) dir.remove_suffix(1);
        if (!dir.empty()) {
            std::string d(dir);
            if (d.back() != '/') d += '/';
            dirs.push_back(std::move(d));
        }
        start = end + 1;
    }
    return dirs;
}

std::string find_file(std::string_view name, std::string_view search_path) {
    std::string n(name);
    if (n.empty()) return {};
    if (readable(n)) return n;
    if (has_directory(name)) return {};
    for (const std::string& dir : search_directories(search_path)) {
        std::string p = dir + n;
        if (readable(p)) return p;
    }
    return {};
}

bool read_whole_file(const std::string& path, std::string& bytes) {
    bytes.clear();
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    if (ok && S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    while (ok) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r > 0) {
            bytes.append(buf, static_cast<std::size_t>(r));
        } else if (r == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
        }
    }
    ::close(fd);
    if (!ok) bytes.clear();
    return ok;
}

}  // namespace orvik
