// Descriptor reads and terminal keys for the input library: the one file of
// the library that makes system calls.
#include "input/sysio.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace orvik::sysio {

int open_read(const std::string& path, bool* directory) {
    if (directory) *directory = false;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    // Opening a directory with O_RDONLY succeeds, so only the file type tells it apart; when fstat
    // itself fails, the descriptor is still returned.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        if (directory) *directory = true;
        return -1;
    }
    return fd;
}

long read_some(int fd, char* p, std::size_t n) {
    for (;;) {
        ssize_t r = ::read(fd, p, n);
        if (r >= 0) return static_cast<long>(r);
        if (errno == EINTR) continue;
        return -1;
    }
}

void close_fd(int fd) {
    // Leaves -1 and the standard descriptors 0 to 2 alone, so a later open cannot be given one of
    // their numbers.
    if (fd > 2) ::close(fd);
}

int open_terminal() {
    int fd = ::open("/dev/tty", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    if (!::isatty(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int read_key(int fd, bool echo) {
    struct termios saved;
    // Fails when fd is no terminal; the byte is then read with no mode change.
    bool tty = ::tcgetattr(fd, &saved) == 0;
    if (tty) {
        struct termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        if (echo)
            raw.c_lflag |= ECHO;
        else
            raw.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // With ICANON off, these two make read block until one byte arrives, with no timeout.
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(fd, TCSANOW, &raw);
    }
    unsigned char c = 0;
    long r = read_some(fd, reinterpret_cast<char*>(&c), 1);
    if (tty) ::tcsetattr(fd, TCSANOW, &saved);
    // c is unsigned, so byte 0xFF gives 255 and stays distinct from -1, which covers both end of
    // input and errors.
    return r == 1 ? c : -1;
}

}  // namespace orvik::sysio
