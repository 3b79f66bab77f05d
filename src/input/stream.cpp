// The buffering layer: sliding and growing a stream's buffer, finding the end
// of each record (fixed length, one byte with memchr, a plain string, runs of
// blanks or the engine), and taking characters one at a time.
#include <algorithm>
#include <cstring>

#include "input/record.h"
#include "input/stream.h"
#include "input/sysio.h"
#include "values/vars.h"

namespace orvik {

bool g_echo_input = false;
uint64_t g_record_length = 0;
void (*g_flush_all_output)() = nullptr;
void (*g_flush_output_for_file)(std::string_view name) = nullptr;
void (*g_flush_output_for_fd)(int fd) = nullptr;
void (*g_echo_output)(std::string_view bytes) = nullptr;

namespace {

std::size_t g_buffer_size = 256 * 1024;

// Writes the bytes of standard input consumed up to stream offset `upto`.
inline void echo_upto(InputStream& s, uint64_t upto) {
    if (s.kind != InputStream::Kind::Stdin || upto <= s.echoed) return;
    if (g_echo_input && g_echo_output && s.echoed >= s.base)
        g_echo_output(std::string_view(s.data() + (s.echoed - s.base), upto - s.echoed));
    s.echoed = upto;
}

void grow(InputStream& s, std::size_t want) {
    std::size_t cap = std::max<std::size_t>(s.cap ? s.cap : 1, 1);
    while (cap < want) cap *= 2;
    std::unique_ptr<char[]> nb(new char[cap]);
    if (s.end) std::memcpy(nb.get(), s.buf.get(), s.end);
    s.buf = std::move(nb);
    s.cap = cap;
}

}  // namespace

void set_input_buffer_size(std::size_t bytes) { g_buffer_size = bytes ? bytes : 1; }
std::size_t input_buffer_size() { return g_buffer_size; }

std::size_t fill_buffer(InputStream& s) {
    // $0 may still be text in this buffer: it is copied out before the buffer moves.
    if (record_is_lazy_in(&s)) materialize_record();
    if (!s.buf) {
        s.cap = g_buffer_size;
        s.buf.reset(new char[s.cap]);
    }
    if (s.filled) {
        std::size_t from = std::min(s.pos, s.rec_start);
        if (s.keep < from) from = s.keep;
        if (from > 0) {
            std::memmove(s.buf.get(), s.buf.get() + from, s.end - from);
            s.end -= from;
            s.pos -= from;
            s.rec_start -= from;
            s.rec_end = s.rec_end >= from ? s.rec_end - from : 0;
            if (s.keep != SIZE_MAX) s.keep -= from;
            s.base += from;
        }
    }
    if (s.source_done || s.fd < 0) {
        s.source_done = true;
        s.filled = true;
        return 0;
    }
    // A buffer (nearly) full of needed bytes is doubled, so that a long record
    // costs a linear amount of copying and every read is a large one.
    if (s.cap - s.end == 0 || s.cap - s.end < s.cap / 4) grow(s, s.cap * 2);
    if (s.kind != InputStream::Kind::File) {
        if (g_flush_all_output) g_flush_all_output();
    } else if (g_flush_output_for_fd) {
        g_flush_output_for_fd(s.fd);
    }
    long n;
    if (s.kind == InputStream::Kind::Keyboard && s.terminal && s.end == s.rec_start)
        // The first key of a keyboard record comes without waiting for a line.
        n = [&] {
            int c = sysio::read_key(s.fd, g_echo_input);
            if (c < 0) return -1L;
            s.buf[s.end] = static_cast<char>(c);
            return 1L;
        }();
    else
        n = sysio::read_some(s.fd, s.buf.get() + s.end, s.cap - s.end);
    s.filled = true;
    if (n <= 0) {
        s.source_done = true;  // a read error counts as the end of the input
        return 0;
    }
    s.end += static_cast<std::size_t>(n);
    return static_cast<std::size_t>(n);
}

bool next_record(InputStream& s) {
    if (!s.filled) fill_buffer(s);
    s.rec_start = s.rec_end + s.sep_len;
    if (s.rec_start > s.end) s.rec_start = s.end;
    if (s.fixed_length > 0) {
        const uint64_t want = s.fixed_length;
        while (s.end - s.rec_start < want && fill_buffer(s) > 0) {
        }
        std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(want, s.end - s.rec_start));
        s.rec_end = s.rec_start + n;
        s.sep_len = 0;
        if (n == 0) {
            s.at_end = true;
            return false;
        }
        ++s.records;
        echo_upto(s, s.base + s.rec_end);
        return true;
    }
    if (!s.sep.current_for(s.separator)) s.sep.prepare(s.separator, truth(input_vars().ignorecase), true);
    // Offsets from the record start stay valid when the buffer slides.
    std::size_t from = 0;
    if (s.sep.kind() == SepKind::Char) {
        // The common case: one byte, found with memchr.
        const int c = s.sep.byte();
        for (;;) {
            const char* p = s.data() + s.rec_start;
            const void* q = std::memchr(p + from, c, s.end - s.rec_start - from);
            if (q) {
                s.rec_end = s.rec_start + static_cast<std::size_t>(static_cast<const char*>(q) - p);
                s.sep_len = 1;
                ++s.records;
                s.at_end = false;
                echo_upto(s, s.base + s.rec_end + 1);
                return true;
            }
            if (s.source_done) break;
            from = s.end - s.rec_start;
            fill_buffer(s);
        }
    } else {
        for (;;) {
            std::string_view text(s.data() + s.rec_start, s.end - s.rec_start);
            SepMatch m = s.sep.find(text, from);
            if (m.found && (!m.open_end || s.source_done)) {
                s.rec_end = s.rec_start + m.start;
                s.sep_len = m.length;
                ++s.records;
                s.at_end = false;
                echo_upto(s, s.base + s.rec_end + s.sep_len);
                return true;
            }
            if (s.source_done) break;
            from = m.resume;
            fill_buffer(s);
        }
    }
    // No separator before the end: the rest is the last record.
    s.rec_end = s.end;
    s.sep_len = 0;
    if (s.rec_start < s.end) {
        ++s.records;
        s.at_end = false;
        echo_upto(s, s.base + s.rec_end);
        return true;
    }
    s.at_end = true;
    return false;
}

int next_char(InputStream& s) {
    if (s.at_end || s.closed) return -1;
    if (s.kind == InputStream::Kind::Keyboard && s.terminal) {
        if (s.pos < s.end) return static_cast<unsigned char>(s.buf[s.pos++]);
        if (g_flush_all_output) g_flush_all_output();
        return sysio::read_key(s.fd, g_echo_input);
    }
    if (!s.filled || s.pos >= s.rec_end + s.sep_len) {
        if (!next_record(s)) return -1;
        s.pos = s.rec_start;
    }
    unsigned char c = static_cast<unsigned char>(s.buf[s.pos++]);
    echo_upto(s, s.base + s.pos);
    return c;
}

bool read_record(InputStream& s, std::string_view& out) {
    if (s.at_end || s.closed) return false;
    if (!s.filled || s.pos >= s.rec_end) {
        if (!next_record(s)) return false;
        s.pos = s.rec_start;
    }
    out = std::string_view(s.data() + s.pos, s.rec_end - s.pos);
    s.pos = s.rec_end;
    return true;
}

std::string_view separator_text(const InputStream& s) {
    if (!s.buf || s.sep_len == 0) return {};
    return std::string_view(s.data() + s.rec_end, s.sep_len);
}

}  // namespace orvik
