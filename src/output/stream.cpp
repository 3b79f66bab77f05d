// output_list and its buffers: the four devices and the files the Utility
// writes, opened on first use, flushed when full or at the moments that keep
// all destinations in order, and closed by `close` or at the end of the run.
// A write that fails is never dropped: it is error 2050.
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>

#include "driver/diag.h"
#include "output/fd_io.h"
#include "output/output.h"
#include "platform/search.h"
#include "values/vars.h"

namespace orvik {

std::string_view (*g_record_text)() = nullptr;
bool (*g_close_input)(std::string_view name) = nullptr;

// The streams that write one file share this: at most one of them holds
// buffered bytes at a time, so their writes reach the file in call order.
struct OutputDest {
    fdio::Identity id;
    OutputStream* holder = nullptr;  // the stream whose buffer is not empty
    int refs = 0;
};

namespace {

struct State {
    OutputStream devices[4];
    OutputStream* tail = nullptr;
    std::map<std::string, OutputStream*, std::less<>> by_name;
    std::map<fdio::Identity, std::unique_ptr<OutputDest>> dests;
    OutputStream* last = nullptr;  // the last stream found by name
    std::size_t in_use = 0;        // bound streams, which share the buffer budget
    // Clear only when no buffer held bytes at the last look and none has
    // taken any since (an empty buffer takes bytes only in output_write_slow), so
    // a read that names a file need not walk the streams on every call.
    bool maybe_pending = true;

    State() {
        static const char* const names[4] = {"stdaux", "stdprn", "stdout", "stderr"};
        for (int k = 0; k < 4; ++k) {
            devices[k].name = names[k];
            devices[k].permanent = true;
            devices[k].next = k < 3 ? &devices[k + 1] : nullptr;
            by_name.emplace(devices[k].name, &devices[k]);
        }
        tail = &devices[3];
    }
};

State& st() {
    static State* s = new State();  // never destroyed: streams outlive static destructors
    return *s;
}

// Set while a write error is being reported: the report flushes the other
// streams, and a second failure then must not report again.
bool g_reporting = false;

void report_write_error(const std::string& name) {
    if (g_reporting) return;
    struct Guard {
        Guard() { g_reporting = true; }
        ~Guard() { g_reporting = false; }
    } guard;
    std::string copy = name;
    report_error(E_WRITE_FAILED, copy);
}

void attach_dest(OutputStream* s) {
    fdio::Identity id;
    if (!fdio::fd_identity(s->fd, id)) return;
    auto& slot = st().dests[id];
    if (!slot) {
        slot = std::make_unique<OutputDest>();
        slot->id = id;
    }
    ++slot->refs;
    s->dest = slot.get();
}

void detach_dest(OutputStream* s) {
    OutputDest* d = s->dest;
    if (!d) return;
    s->dest = nullptr;
    if (d->holder == s) d->holder = nullptr;
    if (--d->refs == 0) st().dests.erase(d->id);
}

void describe(OutputStream* s) {
    s->to_stderr = s->fd == 2;
    s->immediate = s->to_stderr || fdio::is_terminal(s->fd);
    attach_dest(s);
    s->bound = true;
    ++st().in_use;
}

// Opens a file for a stream: as written, then, for a name without a directory,
// in each directory of Orvik_Path.
int open_named(std::string_view name, OutputMode mode) {
    std::string path(name);
    bool append = mode == OutputMode::Append;
    int fd = fdio::open_for_output(path, append);
    if (fd >= 0 || name.empty() || has_directory(name)) return fd;
    Cell* p = builtin_cell(V_ORVIK_PATH);
    if (!is_string_type(p->type)) return fd;
    for (const std::string& dir : search_directories(p->text())) {
        fd = fdio::open_for_output(dir + std::string(name), append);
        if (fd >= 0) return fd;
    }
    return -1;
}

// Binds a device to its descriptor. stdprn and stdaux write to the files named
// by ORVIK_STDPRN and ORVIK_STDAUX, else to standard error.
void bind_device(OutputStream* s) {
    fdio::catch_broken_pipe();
    if (s->name == "stdout") {
        s->fd = 1;
    } else if (s->name == "stderr") {
        s->fd = 2;
    } else {
        const char* var = s->name == "stdprn" ? "ORVIK_STDPRN" : "ORVIK_STDAUX";
        const char* file = std::getenv(var);
        if (file && *file) {
            int fd = fdio::open_for_output(file, false);
            if (fd < 0) {
                report_error(E_FILE_NOT_FOUND, file);
                fd = 2;  // only reached when an `execute` call catches the error
            } else {
                s->owns_fd = true;
            }
            s->fd = fd;
        } else {
            s->fd = 2;
        }
    }
    describe(s);
}

// Empties a stream's buffer: its destination no longer waits on it.
void drop_buffer(OutputStream* s) {
    s->len = 0;
    if (s->dest && s->dest->holder == s) s->dest->holder = nullptr;
}

// Writes a stream's buffer, emptying it; 0, or the errno of the failed write.
// The bytes of a stream whose pipe has closed are dropped.
// A buffer grown past its share before more streams opened is given back
// here, and the next write starts a new one within the share.
int flush_quiet(OutputStream* s) {
    if (s->len == 0) return 0;
    int err = s->pipe_closed ? 0 : fdio::write_all(s->fd, s->buf, s->len);
    drop_buffer(s);
    if (s->cap > output_buffer_limit(st().in_use)) {
        ::operator delete(s->buf);
        s->buf = nullptr;
        s->cap = 0;
    }
    return err;
}

// ---- a closed pipe on standard output ----------------------------------------
// Set once a write to standard output's pipe failed because its reader went
// away; a fatal error report sets g_fatal_exit, so its status is kept.
bool g_pipe_closed = false;
bool g_fatal_exit = false;

// Whether a stream writes what descriptor 1 writes (standard output by its
// own name, /dev/stdout, or standard error joined to it with 2>&1).
bool writes_standard_output(const OutputStream* s) {
    if (s->fd == 1) return true;
    fdio::Identity id;
    return s->dest && fdio::fd_identity(1, id) && id == s->dest->id;
}

// True when `err` is the closed pipe of standard output: every stream that
// writes it then drops its bytes from here on.
bool closed_standard_pipe(const OutputStream* failed, int err) {
    if (err != EPIPE || !writes_standard_output(failed)) return false;
    g_pipe_closed = true;
    for (OutputStream* s = output_list(); s; s = s->next)
        if (s->bound && writes_standard_output(s)) {
            s->pipe_closed = true;
            drop_buffer(s);
        }
    return true;
}

// Every other stream is flushed and closed (a failure there is still error
// 2050), then the run ends as SIGPIPE ends it.
[[noreturn]] void end_on_closed_pipe() {
    finish_output();
    fdio::end_by_broken_pipe();
}

// A failed write of `s`: the end of the run for standard output's closed
// pipe, error 2050 for anything else.
void write_failed(OutputStream* s, int err) {
    if (closed_standard_pipe(s, err)) end_on_closed_pipe();
    report_write_error(s->name);
}

// Writes every buffer but `except`'s; the first failure is reported after all
// were tried, so one broken destination does not cost the others their output.
// A closed standard output pipe found here (before a report goes to standard
// error, say) only drops its bytes: the next write to it ends the run.
void flush_all_except(OutputStream* except) {
    OutputStream* failed = nullptr;
    for (OutputStream* s = output_list(); s; s = s->next) {
        if (s == except || s->len == 0) continue;
        int err = flush_quiet(s);
        if (err != 0 && !closed_standard_pipe(s, err) && !failed) failed = s;
    }
    if (failed) report_write_error(failed->name);
}

// First bytes into an empty buffer: whatever another stream holds for the same
// file goes first, and before standard error everything else goes first.
void begin_batch(OutputStream* s) {
    if (s->to_stderr) {
        flush_all_except(s);
    } else if (s->dest && s->dest->holder && s->dest->holder != s) {
        output_flush(s->dest->holder);
    }
}

// Grows the buffer towards `need` bytes, doubling, up to the stream's share.
void reserve(OutputStream* s, std::size_t need) {
    const std::size_t limit = output_buffer_limit(st().in_use);
    if (s->cap >= need || s->cap >= limit) return;
    std::size_t c = s->cap ? s->cap : kFirstBufferSize;
    while (c < need && c < limit) c *= 2;
    if (c > limit) c = limit;
    char* b = static_cast<char*>(::operator new(c));
    if (s->len) std::memcpy(b, s->buf, s->len);
    ::operator delete(s->buf);
    s->buf = b;
    s->cap = c;
}

void free_stream(OutputStream* s) {
    if (s->bound) --st().in_use;
    detach_dest(s);
    ::operator delete(s->buf);
    s->buf = nullptr;
    s->cap = 0;
    s->len = 0;
}

}  // namespace

OutputStream* output_list() { return &st().devices[0]; }
OutputStream* stdout_stream() { return &st().devices[2]; }

OutputStream* find_output(std::string_view name) {
    State& S = st();
    if (S.last && S.last->name == name) return S.last;
    auto it = S.by_name.find(name);
    if (it == S.by_name.end()) return nullptr;
    S.last = it->second;
    return it->second;
}

OutputStream* select_output(std::string_view name, OutputMode mode) {
    if (OutputStream* s = find_output(name)) {
        if (!s->bound) bind_device(s);
        return s;
    }
    fdio::catch_broken_pipe();
    int fd = open_named(name, mode);
    if (fd < 0) {
        report_error(E_FILE_NOT_FOUND, name);
        return nullptr;  // only reached when an `execute` call catches the error
    }
    State& S = st();
    auto* s = new OutputStream();
    s->name.assign(name.data(), name.size());
    s->fd = fd;
    s->owns_fd = true;
    describe(s);
    S.tail->next = s;
    S.tail = s;
    S.by_name.emplace(s->name, s);
    S.last = s;
    return s;
}

void output_flush(OutputStream* s) {
    if (s->len == 0) return;
    if (int err = flush_quiet(s)) write_failed(s, err);
}

void output_write_slow(OutputStream* s, const char* p, std::size_t n) {
    if (n == 0) return;
    if (!s->bound) bind_device(s);
    if (s->pipe_closed) end_on_closed_pipe();
    if (s->len == 0) begin_batch(s);
    reserve(s, s->len + n);
    if (n > s->cap - s->len) {
        output_flush(s);
        if (s->cap == 0) reserve(s, n);  // the flush gave back an oversized buffer
        if (n >= s->cap) {
            if (int err = fdio::write_all(s->fd, p, n)) write_failed(s, err);
            return;
        }
    }
    std::memcpy(s->buf + s->len, p, n);
    s->len += n;
    st().maybe_pending = true;
    if (s->dest) s->dest->holder = s;
}

void flush_all_output() { flush_all_except(nullptr); }

void flush_output_for_file(std::string_view name) {
    State& S = st();
    if (!S.maybe_pending) return;
    bool pending = false;
    for (OutputStream* s = output_list(); s; s = s->next) pending |= s->len != 0;
    if (!pending) {
        S.maybe_pending = false;
        return;
    }
    fdio::Identity id;
    bool known = fdio::path_identity(std::string(name), id);
    for (OutputStream* s = output_list(); s; s = s->next)
        if (s->len != 0 && (s->name == name || (known && s->dest && s->dest->id == id))) output_flush(s);
}

void flush_output_for_fd(int fd) {
    bool pending = false;
    for (OutputStream* s = output_list(); s; s = s->next) pending |= s->len != 0 && s->dest;
    if (!pending) return;
    fdio::Identity id;
    if (!fdio::fd_identity(fd, id)) return;
    for (OutputStream* s = output_list(); s; s = s->next)
        if (s->len != 0 && s->dest && s->dest->id == id) output_flush(s);
}

int close_output(std::string_view name) {
    OutputStream* s = find_output(name);
    if (!s) return -1;
    output_flush(s);
    if (s->permanent) return 1;  // devices stay open; only their buffer goes out
    State& S = st();
    OutputStream* prev = output_list();
    while (prev->next != s) prev = prev->next;
    prev->next = s->next;
    if (S.tail == s) S.tail = prev;
    S.by_name.erase(S.by_name.find(name));
    if (S.last == s) S.last = nullptr;
    int err = fdio::close_fd(s->fd);
    std::string closed = std::move(s->name);
    free_stream(s);
    delete s;
    if (err == ENOSPC || err == EDQUOT || err == EIO)
        report_write_error(closed);  // the system lost written data
    else if (err != 0)
        report_error(E_CLOSE_FAILED);
    return 1;
}

void finish_output() {
    static bool running = false;
    if (running) return;  // a report below ends the program through here again
    struct Guard {
        Guard() { running = true; }
        ~Guard() { running = false; }
    } guard;
    State& S = st();
    std::string failed;
    for (OutputStream* s = output_list(); s; s = s->next) {
        int err = flush_quiet(s);
        if (err != 0 && !closed_standard_pipe(s, err) && failed.empty()) failed = s->name;
    }
    bool close_failed = false;
    OutputStream* s = S.devices[3].next;
    S.devices[3].next = nullptr;
    S.tail = &S.devices[3];
    while (s) {
        OutputStream* next = s->next;
        S.by_name.erase(s->name);
        int err = fdio::close_fd(s->fd);
        if (err == ENOSPC || err == EDQUOT || err == EIO) {
            if (failed.empty()) failed = s->name;
        } else if (err != 0) {
            close_failed = true;
        }
        free_stream(s);
        delete s;
        s = next;
    }
    S.last = nullptr;
    for (OutputStream& d : S.devices) {
        if (d.owns_fd) {
            if (fdio::close_fd(d.fd) != 0 && failed.empty()) failed = d.name;
            d.owns_fd = false;
        }
        if (d.bound) {
            free_stream(&d);
            d.bound = false;
            d.fd = -1;
        }
    }
    if (!failed.empty())
        report_write_error(failed);
    else if (close_failed)
        report_error(E_CLOSE_FAILED);
    else if (g_pipe_closed && !g_fatal_exit)
        fdio::end_by_broken_pipe();
}

void output_init() {
    fdio::reserve_standard_descriptors();
    fdio::catch_broken_pipe();
    st();
    g_diag.flush_output = flush_all_output;
    g_diag.before_exit = [] {
        g_fatal_exit = true;
        finish_output();
    };
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(finish_output);
    }
}

}  // namespace orvik
