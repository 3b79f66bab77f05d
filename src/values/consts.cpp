// Interning for the two constant tables.
#include "values/consts.h"

namespace orvik {

// Never destroyed: static texts stay valid until the very end of the run.
ConstTable& g_string_constants = *new ConstTable;
ConstTable& g_regex_constants = *new ConstTable;
std::vector<CompiledRegex*>& g_regex_compiled = *new std::vector<CompiledRegex*>;

uint32_t ConstTable::append(std::string_view text) {
    StrRep* s = str_static(text);
    uint32_t ix = static_cast<uint32_t>(texts_.size());
    texts_.push_back(s);
    index_.emplace(s->view(), ix);  // keeps the first of equal texts
    return ix;
}

uint32_t ConstTable::intern(std::string_view text) {
    auto it = index_.find(text);
    if (it != index_.end()) return it->second;
    return append(text);
}

void ConstTable::truncate(std::size_t count) {
    while (texts_.size() > count) {
        StrRep* s = texts_.back();
        auto it = index_.find(s->view());
        if (it != index_.end() && it->second == texts_.size() - 1) index_.erase(it);
        // Values made while the entry existed may still point at its text.
        retired_.push_back(s);
        texts_.pop_back();
    }
}

void ConstTable::set_text(uint32_t index, std::string_view text) {
    if (index >= texts_.size()) return;
    StrRep* old = texts_[index];
    auto it = index_.find(old->view());
    if (it != index_.end() && it->second == index) index_.erase(it);
    retired_.push_back(old);
    texts_[index] = str_static(text);
}

uint32_t intern_regex(std::string_view t) {
    uint32_t ix = g_regex_constants.intern(t);
    if (g_regex_compiled.size() < g_regex_constants.size())
        g_regex_compiled.resize(g_regex_constants.size(), nullptr);
    return ix;
}

void seed_regex_constants() {
    if (g_regex_constants.size() != 0) return;
    // Fixed numbers: appended, not interned, so the two empty slots stay apart.
    g_regex_constants.append("{_z}+");
    g_regex_constants.append("\n");
    g_regex_constants.append("\r\n");
    g_regex_constants.append("\\n\\n");
    g_regex_constants.append("");
    g_regex_constants.append("");
    g_regex_compiled.assign(6, nullptr);
}

}  // namespace orvik
