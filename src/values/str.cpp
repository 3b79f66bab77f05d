// Allocation of text values.
#include "values/str.h"

#include <new>
#include <vector>

namespace orvik {

StrRep* str_alloc(std::size_t n) {
    void* mem = ::operator new(offsetof(StrRep, data) + n + 1);
    StrRep* s = static_cast<StrRep*>(mem);
    s->len = n;
    s->refs = 1;
    s->is_static = 0;
    s->data[n] = '\0';
    return s;
}

StrRep* str_new(const char* p, std::size_t n) {
    StrRep* s = str_alloc(n);
    if (n) std::memcpy(s->data, p, n);
    return s;
}

StrRep* str_static(std::string_view v) {
    // Static texts live as long as the program; the list keeps them reachable.
    static std::vector<StrRep*>* all = new std::vector<StrRep*>;
    StrRep* s = str_new(v.data(), v.size());
    s->is_static = 1;
    all->push_back(s);
    return s;
}

StrRep* str_empty() {
    static StrRep* empty = str_static("");
    return empty;
}

StrRep* xstrdup(std::string_view v) { return str_new(v.data(), v.size()); }

}  // namespace orvik
