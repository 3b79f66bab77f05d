// Descriptor calls of the output streams: open, write all, close, identity,
// terminal test, the start-up settings for broken pipes and closed standard
// descriptors, and the end of a run whose standard output pipe was closed.
#include "output/fd_io.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvik::fdio {

int open_for_output(const std::string& path, bool append) {
    // A name holding a NUL byte cannot name a file: the system would see only
    // its first part.
    if (path.empty() || path.find('\0') != std::string::npos) return -1;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                struct pollfd pfd{fd, POLLOUT, 0};
                if (::poll(&pfd, 1, -1) < 0 && errno != EINTR) return errno;
                continue;
            }
            return errno;
        }
        if (w == 0) return EIO;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

int close_fd(int fd) {
    if (::close(fd) == 0) return 0;
    // Linux releases the descriptor even when close is interrupted.
    return errno == EINTR ? 0 : errno;
}

static void fill(const struct stat& st, Identity& id) {
    id.dev = static_cast<uint64_t>(st.st_dev);
    id.ino = static_cast<uint64_t>(st.st_ino);
}

bool fd_identity(int fd, Identity& id) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    fill(st, id);
    return true;
}

bool path_identity(const std::string& path, Identity& id) {
    if (path.find('\0') != std::string::npos) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    fill(st, id);
    return true;
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

static void on_broken_pipe(int) {}

void catch_broken_pipe() {
    static bool done = false;
    if (done) return;
    done = true;
    struct sigaction sa{};
    sa.sa_handler = on_broken_pipe;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &sa, nullptr);
}

void end_by_broken_pipe() {
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGPIPE, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGPIPE);
    ::_exit(128 + SIGPIPE);  // only when the signal could not end the process
}

void reserve_standard_descriptors() {
    for (int fd = 1; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int nfd = ::open("/dev/null", O_RDONLY);
        if (nfd < 0) continue;
        if (nfd != fd) {
            ::dup2(nfd, fd);
            ::close(nfd);
        }
    }
}

}  // namespace orvik::fdio
