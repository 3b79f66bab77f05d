// The list of input streams ("stdin", "keyboard", then every file in the order
// of opening), opening by name through the file finder, FILENAME and the file
// variables, the current input, and closing.
#include <memory>
#include <vector>

#include "driver/diag.h"
#include "input/input.h"
#include "input/inputs.h"
#include "input/record.h"
#include "input/stream.h"
#include "input/sysio.h"
#include "platform/search.h"
#include "values/vars.h"

namespace orvik {

// Keeps the open input streams in one list and turns a name into a stream. open_input resets the
// file variables, looks the name up, opens the file on a miss, then publishes FILENAME and the
// current stream. close_stream takes a stream out of the list, but one that is still current is
// parked in a second list until set_current_input replaces the pointer. Utility sources use the
// same opening code yet stay outside the list, owned by whoever opened them.
bool g_input_compile_phase = false;
InputStream* g_current_input = nullptr;
uint64_t g_inputs_closed = 0;

namespace {

// The lists own the streams through pointers, so an InputStream keeps its address when a vector
// grows or shifts, and the raw pointers handed out stay good until that stream is closed.
struct Inputs {
    std::vector<std::unique_ptr<InputStream>> list;  // [0] stdin, [1] keyboard
    std::vector<std::unique_ptr<InputStream>> retired;  // closed while current
};

// Allocated once and never deleted, so no destructor at program exit takes the streams away.
Inputs& inputs() {
    static Inputs* in = new Inputs();
    return *in;
}

std::unique_ptr<InputStream> standard_entry(const char* name, InputStream::Kind kind) {
    auto s = std::make_unique<InputStream>();
    s->name = name;
    s->info.full_name = name;
    s->info.short_name = name;
    s->kind = kind;
    s->fd = kind == InputStream::Kind::Stdin ? 0 : -1;
    // The stream holds the Cell of RS itself rather than its value, so a later assignment to RS
    // reaches streams already open.
    s->separator = builtin_cell(V_RS);
    return s;
}

std::string search_path() {
    Cell* p = builtin_cell(V_ORVIK_PATH);
    if (!is_string_type(p->type)) return {};
    return std::string(p->text());
}

void set_file_variables(const InputStream* s) {
    const FileInfo* f = s ? &s->info : nullptr;
    auto num = [](BuiltinVar v, int64_t n) { cell_set_int(builtin_cell(v), static_cast<int32_t>(n)); };
    num(V_FILEDATE, f ? f->date : 0);
    num(V_FILETIME, f ? f->time : 0);
    num(V_FILECDATE, f ? f->date : 0);
    num(V_FILECTIME, f ? f->time : 0);
    num(V_FILEADATE, f ? f->date : 0);
    num(V_FILEATIME, f ? f->time : 0);
    // A size above 2147483647 does not fit the 32-bit integer: 3000000000 is stored as a float,
    // while 2147483647 stays an integer.
    if (f && f->size > 0x7fffffffu)
        cell_set_float(builtin_cell(V_FILESIZE), static_cast<double>(f->size));
    else
        num(V_FILESIZE, f ? f->size : 0);
    cell_set_text(builtin_cell(V_FILEPATH), f ? std::string_view(f->directory) : std::string_view());
    // Letters are appended in alphabetical order, so an archive file that is also read-only gives
    // "ar".
    std::string attr;
    if (f) {
        uint8_t a = f->attributes;
        if (a & kAttrArchive) attr += 'a';
        if (a & kAttrDirectory) attr += 'd';
        if (a & kAttrHidden) attr += 'h';
        if (a & kAttrReadOnly) attr += 'r';
        if (a & kAttrSystem) attr += 's';
        if (a & kAttrVolume) attr += 'v';
    }
    cell_set_text(builtin_cell(V_FILEATTR), attr);
}

void clear_filename_and_file_variables() {
    cell_set_str(builtin_cell(V_FILENAME), str_empty());
    set_file_variables(nullptr);
}

// Opens a file found as written or through Orvik_Path. Error 2000 when it
// cannot be opened (also a directory or an unreadable file).
std::unique_ptr<InputStream> open_file(std::string_view name) {
    std::string path = find_file(name, search_path());
    // Output still pending for this name goes out before the open, so that reading finds it in the
    // file.
    if (g_flush_output_for_file) g_flush_output_for_file(name);
    bool directory = false;
    int fd = path.empty() ? -1 : sysio::open_read(path, &directory);
    // A name with an empty file part is refused even if the open succeeded. The descriptor is
    // closed first because report_error does not come back.
    if (fd < 0 || file_name_part(name).empty()) {
        if (fd >= 0) sysio::close_fd(fd);
        report_error(E_FILE_NOT_FOUND, name);
        return nullptr;  // only reached when the error returns (it does not)
    }
    auto s = std::make_unique<InputStream>();
    s->name.assign(name);
    describe_file(name, path, s->info);
    s->kind = InputStream::Kind::File;
    s->fd = fd;
    s->owns_fd = true;
    s->separator = builtin_cell(V_RS);
    return s;
}

// Releases the file but not the object. A lazy $0 still points into this stream's buffer, so it is
// copied out first.
void free_stream(std::unique_ptr<InputStream>& s) {
    if (record_is_lazy_in(s.get())) materialize_record();
    if (s->owns_fd && s->fd >= 0) sysio::close_fd(s->fd);
    s->fd = -1;
    s->owns_fd = false;
}

// Must run after g_current_input has changed: the stream it still points to is kept, the others
// are destroyed.
void drop_retired() {
    Inputs& in = inputs();
    for (auto it = in.retired.begin(); it != in.retired.end();) {
        if (it->get() != g_current_input)
            it = in.retired.erase(it);
        else
            ++it;
    }
}

}  // namespace

void input_init() {
    Inputs& in = inputs();
    // A filled list is the sign that setup is done. The order below matters: stdin_stream takes
    // entry 0, and close_stream protects entries 0 and 1.
    if (!in.list.empty()) return;
    in.list.push_back(standard_entry("stdin", InputStream::Kind::Stdin));
    in.list.push_back(standard_entry("keyboard", InputStream::Kind::Keyboard));
    g_diag.record_count = current_record_count;
}

InputStream* stdin_stream() {
    input_init();
    return inputs().list[0].get();
}

InputStream* find_input(std::string_view name) {
    input_init();
    // Names are compared exactly, so "a" and "./a" are two separate streams.
    for (auto& s : inputs().list)
        if (s->name == name) return s.get();
    return nullptr;
}

InputStream* find_or_open_input(std::string_view name) {
    if (InputStream* s = find_input(name)) {
        if (s->kind == InputStream::Kind::Keyboard && s->fd < 0) {
            int fd = sysio::open_terminal();
            s->terminal = fd >= 0;
            s->fd = fd >= 0 ? fd : 0;  // without a terminal the keyboard reads standard input
            // Descriptor 0 is only borrowed in the fallback, so it is not marked as owned and
            // closing leaves it alone.
            s->owns_fd = fd >= 0;
        }
        return s;
    }
    auto s = open_file(name);
    InputStream* p = s.get();
    inputs().list.push_back(std::move(s));
    return p;
}

InputStream* open_input(std::string_view name) {
    input_init();
    ++g_separator_epoch;  // command-line assignments may have changed FS or RS
    // Done before the open, so a failing name leaves FILENAME empty instead of showing the
    // previous input.
    clear_filename_and_file_variables();
    InputStream* s = (name.empty() || name == "-") ? stdin_stream() : find_or_open_input(name);
    cell_set_text(builtin_cell(V_FILENAME), s->name);
    if (!g_input_compile_phase) set_file_variables(s);
    set_current_input(s);
    return s;
}

void set_current_input(InputStream* s) {
    g_current_input = s;
    drop_retired();
}

bool close_stream(InputStream* s) {
    Inputs& in = inputs();
    for (std::size_t i = 0; i < in.list.size(); ++i) {
        if (in.list[i].get() != s) continue;
        if (i < 2) return true;  // the standard entries are never closed
        ++g_inputs_closed;
        // Ownership moves out before the erase, which keeps s valid for the steps that follow;
        // unless it is parked below, the stream is destroyed on return.
        std::unique_ptr<InputStream> owned = std::move(in.list[i]);
        in.list.erase(in.list.begin() + static_cast<std::ptrdiff_t>(i));
        free_stream(owned);
        if (owned.get() == g_current_input) {
            // g_current_input still points here, so the object must survive; the closed mark makes
            // get_record return false.
            owned->closed = true;
            owned->at_end = true;
            in.retired.push_back(std::move(owned));
        }
        return true;
    }
    return false;
}

void close_current_input() {
    // The stream is first parked as retired, being still current; the next call clears the pointer
    // and thereby frees it.
    if (g_current_input) close_stream(g_current_input);
    set_current_input(nullptr);
    cell_set_str(builtin_cell(V_FILENAME), str_empty());
}

bool current_record_count(uint32_t& count) {
    InputStream* s = g_current_input;
    if (!s) return false;
    // The stream counts in 64 bits; a larger count is reported as 4294967295 rather than wrapping
    // round to a small number.
    count = s->records > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(s->records);
    return true;
}

bool close_input_named(std::string_view name) {
    InputStream* s = find_input(name);
    return s && close_stream(s);
}

// Closes from the back, so no remaining entry has to shift, and stops at the two standard entries,
// which close_stream would never remove.
void close_all_inputs() {
    Inputs& in = inputs();
    while (in.list.size() > 2) close_stream(in.list.back().get());
}

InputStream* open_source(std::string_view name) {
    input_init();
    clear_filename_and_file_variables();
    auto s = open_file(name);
    s->separator = unix_rs_cell();
    cell_set_text(builtin_cell(V_FILENAME), s->name);
    // The caller now owns the stream and must hand it to close_source; find_input and
    // close_all_inputs do not see it.
    return s.release();
}

bool read_source_line(InputStream* s, std::string& line) {
    std::string_view rec;
    if (!s || !read_record(*s, rec)) return false;
    line.assign(rec);
    return true;
}

void close_source(InputStream* s) {
    if (!s) return;
    if (record_is_lazy_in(s)) materialize_record();
    // Cleared before the delete so that current_record_count cannot follow a dangling pointer.
    if (g_current_input == s) g_current_input = nullptr;
    if (s->owns_fd && s->fd >= 0) sysio::close_fd(s->fd);
    delete s;
}

}  // namespace orvik
