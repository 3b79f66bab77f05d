// report_error and print_context: the message line, the "From 'execute'" line,
// the context lines, then the outcome (return, unwind to execute, or exit).
#include "driver/diag.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvik {

// Turns an error number and subject into one text for descriptor 2, then decides how control goes
// on. report_error finds the table entry and fits the subject into its message; report_error_text
// adds the context lines and then throws, returns or exits. What the report says about the running
// program comes from g_diag, whose hooks are tested for null before each call, so reports also
// work before start-up has filled them.
DiagState g_diag;

const ErrorEntry* find_error(unsigned number) {
    // The table is sorted by number.
    std::size_t lo = 0, hi = kErrorTableSize;
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (kErrorTable[mid].number < number)
            lo = mid + 1;
        else
            hi = mid;
    }
    // lo is now the first entry not below number; it equals the table size when number exceeds
    // them all, hence the bounds test first.
    if (lo < kErrorTableSize && kErrorTable[lo].number == number) return &kErrorTable[lo];
    return nullptr;
}

static void write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report a failing standard error
        }
        // write may accept only part of the text, so the loop goes on with the rest.
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

void write_stderr(std::string_view text) {
    if (g_diag.flush_output) g_diag.flush_output();
    write_all(2, text.data(), text.size());
}

static void append_context(std::string& out) {
    const char* src = "Command_Line";
    if (g_diag.current_source < g_diag.source_names.size())
        src = g_diag.source_names[g_diag.current_source].c_str();
    out += "Action File: ";
    out += src;
    out += '\n';
    if (g_diag.current_line != 0) {
        out += "Action File Line: ";
        out += std::to_string(g_diag.current_line);
        out += '\n';
    }
    std::string name;
    if (g_diag.scanning_file && g_diag.scanning_file(name) && !name.empty()) {
        out += "Scanning File: ";
        out += name;
        out += '\n';
    }
    uint32_t count = 0;
    if (g_diag.record_count && g_diag.record_count(count) && count != 0) {
        out += "Record: ";
        out += std::to_string(count);
        out += '\n';
    }
}

void print_context() {
    std::string out;
    append_context(out);
    write_stderr(out);
}

[[noreturn]] void exit_program(int status) {
    static bool exiting = false;
    if (!exiting) {
        exiting = true;
        if (g_diag.before_exit) g_diag.before_exit();
    }
    // _Exit skips the stdio flush and static destructors, so buffered text would be lost without
    // this. A nested call from before_exit skips the hook and ends here with its own status.
    std::fflush(nullptr);
    std::_Exit(status);
}

void report_error_text(unsigned number, std::string_view message, int status) {
    // A failure while a fatal report is already ending the program (a write
    // error while flushing, say) must not recurse.
    static int depth = 0;
    std::string out = "Error (" + std::to_string(number) + "): ";
    out.append(message.data(), message.size());
    out += '\n';
    if (g_diag.in_execute) out += "From 'execute' Function.\n";
    append_context(out);
    ++depth;
    if (depth == 1 && g_diag.flush_output) g_diag.flush_output();
    --depth;
    // Calls write_all directly because write_stderr would flush again, outside the depth guard.
    write_all(2, out.data(), out.size());

    // This comes before the warning test: with execute_returns set, even a warning unwinds, as
    // status 4.
    if (g_diag.in_execute && g_diag.execute_returns) throw ExecuteReturn{status == 0 ? 4 : status};
    if (status == 0) return;
    exit_program(status);
}

void report_error(unsigned number, std::string_view subject) {
    const ErrorEntry* e = find_error(number);
    if (!e) {
        report_error_text(number, std::string("Internal Error #") + std::to_string(number) + ".", 4);
        return;
    }
    std::string msg = e->message;
    std::size_t at = msg.find("%s");
    // Only the first "%s" is replaced; without one, the subject goes at the end.
    if (at != std::string::npos)
        msg.replace(at, 2, subject.data(), subject.size());
    else
        msg.append(subject.data(), subject.size());
    report_error_text(number, msg, e->status);
}

}  // namespace orvik
