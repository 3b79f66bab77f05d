// The compiler's line source: utility files with their include stack,
// command-line Utility text read line by line, the one-line text of the
// default action, and the line list of an `execute` text. Also keeps the
// context that error reports show while compiling (source, line, FILENAME).
#include <cstdlib>
#include <utility>

#include "compiler/state.h"
#include "driver/diag.h"
#include "platform/fileinfo.h"
#include "platform/search.h"
#include "values/cell.h"
#include "values/vars.h"

namespace orvik::cc {

namespace {

// Takes the next line of a file's bytes, keeping its line feed; a carriage
// return before the line feed is dropped, as text-mode reading does. False at
// the end of the file.
bool read_file_line(OpenFile& f, std::string& out) {
    // A last line without a line feed is returned as it stands; the next call finds pos at the end
    // and returns false.
    if (!f.open || f.pos >= f.bytes.size()) return false;
    std::size_t lf = f.bytes.find('\n', f.pos);
    std::size_t end = lf == std::string::npos ? f.bytes.size() : lf + 1;
    std::size_t len = end - f.pos;
    // The length test keeps the look at lf - 1 inside this line: an empty line "\n" has length 1,
    // and the byte before it belongs to the previous line or to nothing. For "ab\r\n" at pos 0, lf
    // is 3 and len is 4, so two bytes are copied, a line feed is added and pos moves to 4.
    if (lf != std::string::npos && len >= 2 && f.bytes[lf - 1] == '\r') {
        out.assign(f.bytes, f.pos, len - 2);
        out += '\n';
    } else {
        out.assign(f.bytes, f.pos, len);
    }
    f.pos = end;
    return true;
}

void set_filename(const std::string& name) { cell_set_text(builtin_cell(V_FILENAME), name); }

// Copies the position into the report context. It has to run after mode, file and line counters
// are set, since marker_line and marker_file read them.
void note_position() {
    g_diag.current_line = marker_line();
    g_diag.current_source = marker_file();
}

}  // namespace

uint16_t marker_line() {
    switch (g.mode) {
        case SourceMode::File: return static_cast<uint16_t>(g.file.lines);
        case SourceMode::Text: return g.text_numbered ? static_cast<uint16_t>(g.text_line) : 0;
        case SourceMode::List: return g.list_line;
        default: return 0;
    }
}

uint8_t marker_file() {
    if (g.mode == SourceMode::File) return g.file.index;
    return g.mode == SourceMode::List ? g.list_file : 0;
}

bool source_record_count(uint32_t& n) {
    if (g.mode != SourceMode::File) return false;
    n = g.file.lines;
    return true;
}

// Moves on to another line according to the mode. At the end, Text and File leave an empty line
// with has_text true, while an exhausted List leaves has_text false.
bool read_utility_line() {
    switch (g.mode) {
        // set_single_source has already placed the whole text in the line buffer, so asking for
        // another line means the action did not end within it.
        case SourceMode::Single:
            report_error(E_SINGLE_LINE_ACTION_UNENDED);
            return true;
        case SourceMode::List:
            g.has_text = false;
            g.cursor = 0;
            if (g.list.empty()) return true;
            g.line = std::move(g.list.front());
            g.list.pop_front();
            // A line of the list ends at its first line feed.
            if (std::size_t lf = g.line.find('\n'); lf != std::string::npos) g.line.resize(lf + 1);
            g.has_text = true;
            return false;
        case SourceMode::Text: {
            g.has_text = true;
            g.cursor = 0;
            if (g.text_pos >= g.text.size()) {
                g.line.clear();
                return true;
            }
            std::size_t end = g.text.find('\n', g.text_pos);
            // One past the line feed, so the line keeps it: "a\nb" gives "a\n" with text_pos 2,
            // then "b" with text_pos 3.
            end = end == std::string::npos ? g.text.size() : end + 1;
            g.line.assign(g.text, g.text_pos, end - g.text_pos);
            g.text_pos = end;
            ++g.text_line;
            note_position();
            return false;
        }
        case SourceMode::File:
            // Repeats because the file returned to may be at its own end too; then the next saved
            // source is taken up.
            for (;;) {
                if (read_file_line(g.file, g.line)) {
                    ++g.file.lines;
                    g.has_text = true;
                    g.cursor = 0;
                    note_position();
                    return false;
                }
                if (g.include_stack.empty()) break;
                // The included file is done: the including source continues.
                SavedSource s = std::move(g.include_stack.back());
                g.include_stack.pop_back();
                // The including source resumes at its next line: what was left of the line with
                // the include was cleared when the file was opened.
                g.mode = s.mode;
                g.file = std::move(s.file);
                g.text = std::move(s.text);
                g.text_pos = s.text_pos;
                g.text_line = s.text_line;
                g.text_numbered = s.text_numbered;
                set_filename(s.filename);
                note_position();
                // Only the bottom of the stack can hold another mode, because the set_ functions
                // empty the stack and an opened file is in File mode. This call therefore nests
                // one deep.
                if (g.mode != SourceMode::File) return read_utility_line();
            }
            g.line.clear();
            g.has_text = true;
            g.cursor = 0;
            return true;
        case SourceMode::None:
            break;
    }
    g.line.clear();
    g.has_text = false;
    g.cursor = 0;
    return true;
}

void open_utility_file(const std::string& name, const std::string& path, bool include,
                       std::string* bytes) {
    const std::string& where = path.empty() ? name : path;
    // Up to 255 earlier sources pass, so the highest index is 255 and still fits the 8-bit source
    // number.
    if (g_utility.sources.size() > kMaxSources) report_error(E_FILE_NOT_FOUND, name);
    // An include first clears the variables of the source that includes it.
    std::string saved_filename;
    if (include) {
        Cell* fn = builtin_cell(V_FILENAME);
        // Taken before FILENAME is emptied, and put back when the include ends. A value that is
        // not a string is not kept; FILENAME is then empty on return.
        if (is_string_type(fn->type)) saved_filename = std::string(fn->text());
        set_filename("");
    }
    // The content is obtained before the current source is touched, so a failure to read is
    // reported with the position of the including source.
    std::string content;
    if (bytes)
        content = std::move(*bytes);
    else if (!read_whole_file(where, content))
        report_error(E_FILE_NOT_FOUND, name);
    FileInfo info;
    describe_file(name, where, info);
    UtilitySource src;
    src.full_name = info.full_name;
    src.short_name = info.short_name;
    src.directory = info.directory;
    src.size = info.size;
    src.date = info.date;
    src.time = info.time;
    src.attributes = info.attributes;
    std::size_t index = g_utility.sources.size();
    g_utility.sources.push_back(std::move(src));
    // Keeps the report names parallel to the sources: whatever the table held before, this name
    // lands at the same index as its source.
    g_diag.source_names.resize(index);
    g_diag.source_names.push_back(g_utility.sources[index].short_name);

    // The current source must be moved to the stack before g.file is replaced below. A file that
    // is not an include drops the whole stack instead.
    if (include) {
        SavedSource s;
        s.mode = g.mode;
        s.file = std::move(g.file);
        s.text = std::move(g.text);
        s.text_pos = g.text_pos;
        s.text_line = g.text_line;
        s.text_numbered = g.text_numbered;
        s.filename = saved_filename;
        g.include_stack.push_back(std::move(s));
    } else {
        close_source();
    }
    g.mode = SourceMode::File;
    g.file = OpenFile{};
    g.file.open = true;
    g.file.bytes = std::move(content);
    g.file.index = static_cast<uint8_t>(index);
    g.line.clear();
    g.has_text = false;
    g.cursor = 0;
    g.pushback_count = 0;
    set_filename(name);
    note_position();
}

// The view must not point into g.text or g.line, as close_source clears both before the copy is
// made.
void set_text_source(std::string_view text) {
    close_source();
    g.mode = SourceMode::Text;
    g.text.assign(text.data(), text.size());
    g.text_pos = 0;
    g.text_line = 0;
    std::size_t lf = g.text.find('\n');
    // A trailing line feed alone does not make a second line: "a\n" stays unnumbered, "a\nb" is
    // numbered from 1.
    g.text_numbered = lf != std::string::npos && lf + 1 < g.text.size();
    g.line.clear();
    g.has_text = false;
    g.cursor = 0;
    g.pushback_count = 0;
    note_position();
}

// Every line of the list reports the same given line and file, as reading from the list does not
// move the position. The list is stored after close_source, which would clear it.
void set_list_source(std::deque<std::string> lines, uint16_t line, uint8_t file) {
    close_source();
    g.mode = SourceMode::List;
    g.list = std::move(lines);
    g.list_line = line;
    g.list_file = file;
    note_position();
}

void set_single_source(std::string_view text) {
    close_source();
    g.mode = SourceMode::Single;
    g.line.assign(text.data(), text.size());
    g.has_text = true;
    g.cursor = 0;
    g.pushback_count = 0;
    note_position();
}

// Leaves the text counters and the report position alone, so a function that sets a new source
// resets what it uses and then calls note_position.
void close_source() {
    g.include_stack.clear();
    g.file = OpenFile{};
    g.mode = SourceMode::None;
    g.text.clear();
    g.list.clear();
    g.line.clear();
    g.has_text = false;
    g.cursor = 0;
    g.pushback_count = 0;
}

}  // namespace orvik::cc
