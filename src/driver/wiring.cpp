// The built-in handler table (ids of the compiler's table of built-in names)
// and the cross-library hooks, installed once at start-up.
#include "driver/wiring.h"

#include "builtins/arith.h"
#include "builtins/dates.h"
#include "builtins/execute.h"
#include "builtins/findfile.h"
#include "builtins/strings.h"
#include "builtins/substitute.h"
#include "builtins/system.h"
#include "compiler/keywords.h"
#include "compiler/utility.h"
#include "regex/regex.h"
#include "eval/builtin.h"
#include "eval/eval.h"
#include "input/fields.h"
#include "input/handlers.h"
#include "input/input.h"
#include "input/separator.h"
#include "input/stream.h"
#include "values/consts.h"
#include "output/output.h"
#include "platform/limits.h"

namespace orvik {

namespace {

struct Entry {
    int id;
    BuiltinHandler handler;
};

const Entry kHandlers[] = {
    {B_PRINT, bi_print},       {B_FPRINT, bi_fprint},       {B_PRINTF, bi_printf},
    {B_FPRINTF, bi_fprintf},   {B_PUTC, bi_putc},           {B_FPUTC, bi_fputc},
    {B_GETLINE, bi_getline},   {B_FGETLINE, bi_fgetline},   {B_GETC, bi_getc},
    {B_FGETC, bi_fgetc},       {B_SRCHRECORD, bi_srchrecord}, {B_FSRCHRECORD, bi_fsrchrecord},
    {B_APPEND, bi_append},     {B_CLOSE, bi_close},         {B_GET_FNR, bi_get_FNR},
    {B_LENGTH, bi_length},     {B_STRUPR, bi_strupr},       {B_STRLWR, bi_strlwr},
    {B_SUBSTR, bi_substr},     {B_SREV, bi_srev},           {B_STRIM, bi_strim},
    {B_STRAN, bi_stran},       {B_CENTER, bi_center},       {B_COPIES, bi_copies},
    {B_DELETEC, bi_deletec},   {B_INSERT, bi_insert},       {B_OVERLAY, bi_overlay},
    {B_REMOVE, bi_remove},     {B_REPLACE, bi_replace},     {B_JUSTIFY, bi_justify},
    {B_SRANGE, bi_srange},     {B_SPRINTF, bi_sprintf},     {B_STIME, bi_stime},
    {B_SDATE, bi_sdate},       {B_JDN, bi_jdn},             {B_CAL, bi_cal},
    {B_ATAN2, bi_atan2},       {B_COS, bi_cos},             {B_EXP, bi_exp},
    {B_INT, bi_int},           {B_LOG, bi_log},             {B_SIN, bi_sin},
    {B_SQRT, bi_sqrt},         {B_COSH, bi_cosh},           {B_SINH, bi_sinh},
    {B_ACOS, bi_acos},         {B_ASIN, bi_asin},           {B_LOG10, bi_log10},
    {B_FRACT, bi_fract},       {B_PI, bi_pi},               {B_SRAND, bi_srand},
    {B_RAND, bi_rand},         {B_MATCH, bi_match},         {B_SUB, bi_sub},
    {B_GSUB, bi_gsub},         {B_INDEX, bi_index},         {B_SPLIT, bi_split},
    {B_RESETRE, bi_resetre},   {B_FINDFILE, bi_findfile},   {B_SYSTEM, bi_system},
    {B_EXECUTE, bi_execute},
};

bool input_match_part(const Cell* c, MatchPart* p) {
    return match_part_span(c, &p->in_record, &p->start, &p->length);
}

void echo_to_stdout(std::string_view bytes) {
    OutputStream* o = stdout_stream();
    output_write(o, bytes.data(), bytes.size());
    output_end(o);
}

// replace(): the text with its counted repetitions and named expressions expanded.
std::string expand_replace_text(std::string_view text) { return expand_expression_text(text); }

void value_assigned(Cell* c) {
    if (g_special_assigned) g_special_assigned(c);
}

// resetre: compiled GROUP lists are built again on their next use.
int reset_group_lists() {
    int freed = 0;
    for (auto& g : g_utility.owned_groups) {
        if (g->automaton) {
            release_regex(g->automaton);
            ++freed;
        }
        g->automaton = nullptr;
        g->compiled = false;
    }
    return freed;
}

void set_regex_source(uint32_t index, std::string_view text) {
    g_regex_constants.set_text(index, text);
}

}  // namespace

void wire_libraries() {
    eval_init();
    for (const Entry& e : kHandlers) register_builtin(e.id, e.handler);

    // The string built-ins reach the record and the matcher through the executor.
    g_record_cell = current_record_cell;
    g_pattern_first_match = pattern_first_match;
    g_expand_expression = expand_replace_text;

    // Output needs the record text (print without arguments) and closes
    // input streams by name.
    g_record_text = record_text;
    g_close_input = close_input_named;

    // The executor reaches NF and the special-variable effects through the
    // input library (fields it reads directly); the input library reaches the
    // last match.
    g_special_assigned = special_assigned_hook;
    g_before_nf = split_pending_record;
    g_match_part = input_match_part;
    g_forget_match = forget_last_match;
    g_set_last_match = set_record_match;
    g_set_regex_source = set_regex_source;

    // Substitution and resetre reach the executor's state.
    g_value_assigned = value_assigned;
    g_record_view = record_text;
    g_store_record = record_store_text;
    g_run_control = run_control;
    g_reset_group_lists = reset_group_lists;
    g_regex_release = release_regex;
    g_note_last_match = note_last_match;
    g_native_stack_size = native_stack_size;

    // Input flushes buffered output before it reads by name or from a
    // terminal, and echoes keyboard input.
    g_flush_all_output = flush_all_output;
    g_flush_output_for_file = flush_output_for_file;
    g_flush_output_for_fd = flush_output_for_fd;
    g_echo_output = echo_to_stdout;
}

}  // namespace orvik
