// The justify built-in: reads the words from the first level of an array and
// lays them out with justify_words. It is the one string built-in that needs
// the arrays library, so it lives apart from the others.
#include <vector>

#include "builtins/args.h"
#include "builtins/strings.h"
#include "values/array.h"

namespace orvik {

Cell* bi_justify(BuiltinArgs& a) {
    uint8_t fill = a.count > 3 ? arg_char(a, 3) : ' ';
    int32_t width = arg_int(a, 2);
    int32_t count = arg_int(a, 1);
    if (width <= 0 || count <= 0) return text_result(a, {});

    // Words in subscript order along the first level; a scalar is one word.
    // Collecting stops once no further word could fit the width.
    Cell* array = a.cell(0);
    std::vector<std::string> texts;
    std::size_t letters = 0;
    auto take = [&](const Cell* c) {
        std::string scratch;
        texts.emplace_back(cell_to_text(c, scratch));
        letters += texts.back().size();
    };
    auto more = [&] {
        return texts.size() < static_cast<std::size_t>(count) &&
               letters + texts.size() <= static_cast<std::size_t>(width) + 1;
    };
    if (array->depth == 0) {
        take(array);
    } else {
        ArrayIter walk;
        Cell* key = cell_new();
        Cell* elem = nullptr;
        if (walk.start(array, 0))
            while (more() && walk.next(key, &elem)) take(elem);
        cell_release(key);
    }

    std::vector<std::string_view> words(texts.begin(), texts.end());
    std::string& out = work_buffer();
    if (justify_words(words.data(), words.size(), count, width, fill, justify_phase(), out))
        set_justify_phase(1 - justify_phase());
    Cell* r = text_result(a, out);
    trim_work_buffer();
    return r;
}

}  // namespace orvik
