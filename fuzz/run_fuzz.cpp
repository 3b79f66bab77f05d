// Fuzz target: runs one of a fixed set of small valid Utilities over arbitrary
// input bytes, in process. The first byte picks the Utility and the input
// buffer size, the rest is the input file. Each input starts from the state after start-up: fresh tables,
// the built-in variables at their initial values, no decoded trees, no open
// input, record counters at zero. Output goes to /dev/null.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "builtins/substitute.h"
#include "compiler/utility.h"
#include "driver/scan.h"
#include "driver/wiring.h"
#include "eval/eval.h"
#include "fuzz_support.h"
#include "input/input.h"
#include "input/record.h"
#include "input/search.h"
#include "input/stream.h"
#include "output/output.h"
#include "regex/regex.h"

namespace {

// Each covers a part of the record machinery; together: fields and field
// assignment, FS changed between records, regular-expression RS, paragraph
// mode, FIELDWIDTHS, getline, split and gsub, printf with widths taken from
// the data, range and GROUP patterns with NOMATCH, search mode, expressions
// built from the data, fixed-length records with arrays, and FIELDWIDTHS, FS,
// RS and RECLEN taken from the first record.
const char* const kUtilities[] = {
    R"({ n += NF; s = s $1; $3 = "x"; if (NF > 4) NF = 4; last = $NF; t = length($0); }
END { print n, length(s), NR, last, t; })",

    R"(BEGIN { FS = ","; }
{ print NF, $2, $NF; FS = (NR % 3 == 1) ? "[:;]+" : (NR % 3 == 2) ? "\t" : " "; $1 = $1; print; })",

    R"(BEGIN { RS = /[;|]+|\n\n*/; } { print NR, length(RT), NF, $1, RT; })",

    R"(BEGIN { RS = ""; FS = "\n"; } { print NR ": " NF " lines, first " $1 ", last " $NF; })",

    R"(BEGIN { FIELDWIDTHS = "2 3 1 4"; FIELDFILL = "."; }
{ print NF, $1 "|" $2 "|" $3 "|" $4 "|" $5; $6 = "z"; print; })",

    R"({ print "r", NR, $0;
  while ((k = getline(line)) > 0) { print "g", k, line; if (line ~~ /x/) break; }
  if (getline > 0) print "h", NR, NF; })",

    R"({ k = split($0, a, /[,;]/); for (i = 1; i <= k; i++) w[a[i]]++;
  m = gsub(/a+|b(c)?/, "<&$$1.1>"); sub(/{_d}+/, "#"); print k, m, $0; }
END { for (x in w) print x, w[x]; })",

    R"({ printf("%5.2f|%-8s|%x|%c|%*d|%.*s|%e|%o\n", $1, $2, $3, $4, $5, $6, $7, $8, $9, $1, $2);
  s = sprintf("%s%d", $0, NR); print length(s); })",

    "/start/, /stop/ { print \"in\", NR; }\n"
    "GROUP /^{_d}+$/ { print \"num\"; }\n"
    "GROUP /^{_a}+$/\n"
    "GROUP /=/ { print \"word or pair\", NG; }\n"
    "NOMATCH { print \"none\", NR; }\n",

    R"(BEGIN { FILE_SEARCH = 1; FILE_SEARCH_PAT = /a{_d}+|b[!x]*c/; }
{ print FNR, MSTART, MLENGTH, $$0, $0; })",

    R"({ if ($2 != "" && match($1, $2)) print "m", RSTART, RLENGTH; if ($0 ~~ /{$3}z/) print "f3";
  n = index($0, $4); print n, substr($0, $5, $6), strupr($1), strlwr($2); })",

    R"(BEGIN { RECLEN = 7; }
{ c[$1]++; d[NR % 5] = d[NR % 5] $0; if (NR % 4 == 0) delete c[$1]; }
END { for (k in c) print k, c[k]; for (k in d) print k, length(d[k]); })",

    // The data sets the widths, the separators and the record length itself.
    // Widths of 7 to 13 digits are left out: padding a field to gigabytes is
    // a request the program rightly carries out, and the fuzzer's memory
    // limit would report it; more than the machine holds is error 6000.
    R"(NR == 1 { n = split($0, w, /[ \t]+/); ok = 1;
  for (i = 1; i <= n; i++) { sub(/^0+/, "", w[i]); if (length(w[i]) > 6 && length(w[i]) < 14) ok = 0; }
  if (ok) FIELDWIDTHS = $0; RETAIN_FS = length($0) % 2; next; }
{ print NF, $1, $NF; $(NF + 2) = "z"; $1 = "ab"; print; NF = 2; print; })",

    R"(NR == 1 { FS = $1; RS = $2; RECLEN = $3 + 0; IGNORECASE = $4 + 0; LONGEST_EXP = $5 == ""; next; }
{ print NR, NF, $1, $NF, length(RT); })",
};
constexpr std::size_t kCount = sizeof(kUtilities) / sizeof(kUtilities[0]);

std::string g_input_path;
int g_input_fd = -1;

// The scalar built-in variables as start-up left them.
std::vector<orvik::Cell> g_initial(orvik::kBuiltinVars);

bool restorable(int v) {
    using namespace orvik;
    // FILENAME would switch the input, NF would rebuild a record; ARGV and
    // ENVIRON are arrays that no Utility here changes.
    return v != V_FILENAME && v != V_NF && v != V_ARGV && v != V_ENVIRON;
}

void restore_builtins() {
    using namespace orvik;
    for (int v = 0; v < kBuiltinVars; ++v) {
        if (!restorable(v)) continue;
        Cell* c = builtin_cell(static_cast<BuiltinVar>(v));
        cell_copy_value(c, &g_initial[static_cast<std::size_t>(v)]);
        g_special_assigned(c);  // FS, RS, FIELDWIDTHS, RECLEN, ... take effect
    }
    // No value switches fixed widths off again: the record side forgets them.
    reset_record_state();
    cell_set_int(builtin_cell(V_NF), 0);
}

void run_list(const std::vector<orvik::ActionString*>& list) {
    for (const orvik::ActionString* a : list) {
        if (orvik::run_control() != 0) break;
        orvik::run_action(*a);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using namespace orvik;
    install_memory_handler();
    // ORVIK_RUN_FUZZ_STDOUT keeps standard output, to compare what each input
    // prints with the real binary's output (fuzz/README.md).
    if (!std::getenv("ORVIK_RUN_FUZZ_STDOUT")) {
        int null_fd = ::open("/dev/null", O_WRONLY);
        if (null_fd < 0 || ::dup2(null_fd, 1) < 0) std::abort();
        ::close(null_fd);
    }
    if (const char* dir = std::getenv("ORVIK_RUN_FUZZ_DUMP")) {
        // Writes Utility k to DIR/k.ov and ends: the texts for the comparison.
        for (std::size_t k = 0; k < kCount; ++k) {
            std::string path = std::string(dir) + "/" + std::to_string(k) + ".ov";
            std::FILE* f = std::fopen(path.c_str(), "w");
            if (!f) std::abort();
            std::fputs(kUtilities[k], f);
            std::fputc('\n', f);
            std::fclose(f);
        }
        std::exit(0);
    }
    const char* tmp = std::getenv("TMPDIR");
    g_input_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvik_run_fuzz." + std::to_string(::getpid());
    g_input_fd = ::open(g_input_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (g_input_fd < 0) std::abort();
    std::atexit([] { ::unlink(g_input_path.c_str()); });

    output_init();
    init_variables();
    seed_regex_constants();
    input_init();
    wire_libraries();
    fuzzing::fresh_state();
    for (int v = 0; v < kBuiltinVars; ++v)
        if (restorable(v)) cell_copy_value(&g_initial[static_cast<std::size_t>(v)], builtin_cell(static_cast<BuiltinVar>(v)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace orvik;
    if (size == 0) return 0;
    const char* utility = kUtilities[data[0] % kCount];
    // The rest of the selector picks the input buffer size: records and
    // separators must come out the same whatever the buffer cuts through.
    static const std::size_t kBuffers[] = {256 * 1024, 1, 7, 64};
    set_input_buffer_size(kBuffers[(data[0] / kCount) % 4]);
    // The input file holds the bytes after the selector.
    if (::ftruncate(g_input_fd, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done + 1 < size) {
        ssize_t w = ::pwrite(g_input_fd, data + 1 + done, size - 1 - done, static_cast<off_t>(done));
        if (w <= 0) std::abort();
        done += static_cast<std::size_t>(w);
    }

    // Back to start-up; report_error throws ExecuteReturn from here on. The
    // variable table keeps the Cells it drops, so their values and arrays
    // are freed here (nothing refers to them once the run is over).
    // The same for the compiled regular-expression constants, whose slots the
    // constant table would just drop.
    for (int i = kBuiltinVars; i < var_count(); ++i) cell_reset(var_cell(i));
    reset_constant_regexes();
    // The automaton the scan loop built for a GROUP lives as long as the
    // Utility, which in the program is the whole run.
    for (PatternEntry& e : g_utility.patterns)
        if (e.group && e.group->automaton) {
            free_compiled_regex(e.group->automaton);
            e.group->automaton = nullptr;
            e.group->compiled = false;
        }
    forget_trees();
    fuzzing::fresh_state();
    restore_eval_state(EvalState{});
    set_run_control(0);
    set_exit_status(0);
    reset_record_counters();
    restore_builtins();

    bool compiled = false;
    try {
        g_input_compile_phase = true;
        begin_utility();
        compile_utility_text(utility, true);
        compiled = true;
        g_input_compile_phase = false;
        run_list(g_utility.begin_actions);
        if (run_control() == 0 && utility_reads_input()) {
            open_input(g_input_path);
            process_file();
            close_current_input();
            set_run_control(0);
            run_list(g_utility.end_actions);
        }
    } catch (const ExecuteReturn& r) {
        // A run-time error the data caused (a bad expression taken from a
        // field, say): a clear report, never a crash.
        // The Utilities are valid: failing to compile one means the reset
        // left something behind.
        if (!compiled || r.status < 2 || r.status > 6) __builtin_trap();
        g_input_compile_phase = false;
        restore_eval_state(EvalState{});
    }
    close_all_inputs();
    flush_all_output();
    if (std::getenv("ORVIK_RUN_FUZZ_STDOUT")) {
        std::printf("=== end of input\n");
        std::fflush(stdout);
    }
    return 0;
}
