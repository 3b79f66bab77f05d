// The internal-form writer: gathers the constant texts and user global names
// beside the compiled Utility and walks the shared layout with the writing
// archive, then writes the image in one piece.
#include <cstdio>
#include <cstring>

#include "compiler/utility.h"
#include "driver/diag.h"
#include "iform/archive.h"
#include "iform/iform.h"
#include "values/consts.h"
#include "values/vars.h"

namespace orvik {

std::vector<uint8_t> internal_form_bytes() {
    InternalForm f;
    f.utility = &g_utility;
    for (std::size_t i = 0; i < g_string_constants.size(); ++i)
        f.string_constants.emplace_back(g_string_constants.text(static_cast<uint32_t>(i))->view());
    for (std::size_t i = kFirstUtilityRegex; i < g_regex_constants.size(); ++i)
        f.regex_constants.emplace_back(g_regex_constants.text(static_cast<uint32_t>(i))->view());
    for (int i = kBuiltinVars; i < var_count(); ++i) f.global_names.emplace_back(var_name(i)->view());
    IformWriter w;
    iform_layout(w, f);
    return std::move(w.out);
}

void write_internal_form(const std::string& path) {
    std::vector<uint8_t> bytes = internal_form_bytes();
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) report_error(E_FILE_NOT_FOUND, path);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    if (std::fclose(fp) != 0) ok = false;
    if (!ok) report_error(E_WRITE_FAILED, path);
}

bool is_internal_form_header(const uint8_t* bytes, std::size_t size) {
    return size >= kIformHeaderSize && std::memcmp(bytes, kIformHeader, kIformHeaderSize) == 0;
}

}  // namespace orvik
