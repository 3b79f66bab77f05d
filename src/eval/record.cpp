// The executor's side of the record: the special-variable hook, which the
// input library fills in, and the record Cell for the built-ins' hooks.
#include "eval/eval.h"

namespace orvik {

void (*g_before_nf)() = split_pending_record;
void (*g_special_assigned)(Cell* c) = special_assigned_hook;

Cell* current_record_cell() { return field_cell(0); }

}  // namespace orvik
