// Writing a text over the one a Cell already owns: the refill of split's
// elements, a walk's key variable and getline's variable, which would
// otherwise allocate a new text for every value.
#pragma once

#include <malloc.h>

#include <cstddef>
#include <string_view>

#include "values/cell.h"
#include "values/reference.h"
#include "values/str.h"

namespace orvik {

// Bytes an owned text's allocation has room for (its NUL not counted). The
// allocator's own figure is used where there is one: a text that was cut
// shorter keeps its room for a longer one later.
inline std::size_t text_room(const StrRep* s) {
#if defined(__GLIBC__)
    return malloc_usable_size(const_cast<StrRep*>(s)) - offsetof(StrRep, data) - 1;
#else
    return s->len;
#endif
}

// Stores a text in a Cell that is about to be refilled: when the Cell is the
// only owner of its text and that allocation is not much larger than needed,
// the bytes are written over it instead of allocating anew. With `classify`
// the text is then typed as number or text, by one look at the piece in most
// cases.
inline __attribute__((always_inline)) void refill_text_as(Cell* c, std::string_view t, bool classify) {
    StrRep* s = is_string_type(c->type) ? c->v.s : nullptr;
    uint8_t ty = VT_STRING;
    if (classify) ty = quick_text_type(t.data(), t.size());
    if (s && !s->is_static && !g_reference_path) {
        const std::size_t room = text_room(s);
        // The count read on its own: a short text's allocation may end
        // inside the StrRep struct.
        if (t.size() <= room && room - t.size() <= 32 && __atomic_load_n(&s->refs, __ATOMIC_RELAXED) == 1) {
            move_bytes_inline(s->data, t.data(), t.size());
            s->len = t.size();
            s->data[t.size()] = '\0';
            c->type = VT_STRING;
            if (ty) [[likely]]
                c->type = ty;
            else
                cell_classify(c);
            return;
        }
    }
    cell_set_text(c, t, VT_STRING);
    if (ty) [[likely]]
        c->type = ty;
    else
        cell_classify(c);
}

}  // namespace orvik
