// Microbenchmark of the regex engine: 100 MB of generated text, three searches run line by
// line with this engine, and the same searches with grep on the same file for comparison.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "regex/regex.h"

using namespace orvik;
using Clock = std::chrono::steady_clock;

namespace {

// Times the engine and grep on the same generated bytes. main builds the text once, keeps it in
// memory for search_lines and writes it to the file that grep reads, so the file has to exist
// before the first case runs. Each case compiles its expression outside the timed span, runs both
// searches and prints one row; equal line counts show that both sides found the same lines. The
// grep time also covers starting a shell and a process and reading the file.
std::string make_text(std::size_t bytes) {
    // Lines of words from a fixed vocabulary, with capitalised words and numbers mixed in.
    uint32_t seed = 2463534242u;
    // A xorshift generator with a fixed seed, so each run on the same size gets the same text. The
    // seed must not be zero, since the shifts would then give zero forever. The result lies in 0
    // to n - 1, and adding or reordering calls changes all text after them.
    auto rnd = [&](uint32_t n) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed % n;
    };
    std::vector<std::string> vocab;
    for (int i = 0; i < 2000; ++i) {
        std::string w;
        int len = 2 + static_cast<int>(rnd(9));
        for (int k = 0; k < len; ++k) w += static_cast<char>('a' + rnd(26));
        vocab.push_back(w);
    }
    const char* rare[] = {"apple", "banana", "cherry", "dragon", "eagle", "falcon", "grape", "hazel", "iris", "jasmine"};
    std::string text;
    text.reserve(bytes + 200);
    // The size is tested only between lines, so the text ends with a whole line and can run
    // somewhat past bytes.
    while (text.size() < bytes) {
        int words = 4 + static_cast<int>(rnd(12));
        for (int i = 0; i < words; ++i) {
            if (i) text += ' ';
            // Out of 1000 draws, 0 to 2 give a listed word, 3 gives the literal, 4 to 59 a
            // capitalised word, 60 to 119 a number and the other 880 a plain word. These shares
            // set how often the searches hit.
            uint32_t k = rnd(1000);
            if (k < 3) {
                text += rare[rnd(10)];
            } else if (k < 4) {
                text += "quartzite";
            } else if (k < 60) {
                std::string w = vocab[rnd(2000)];
                // Lower-case ASCII letters lie 32 above their capitals, so 'a' (97) becomes 'A'
                // (65). w is a copy, which keeps the vocabulary in lower case.
                w[0] = static_cast<char>(w[0] - 32);
                text += w;
                // One capitalised word in four gets digits straight after it, which is what the
                // class-heavy expression looks for.
                if (rnd(4) == 0) text += std::to_string(rnd(100000));
            } else if (k < 120) {
                text += std::to_string(rnd(1000000));
            } else {
                text += vocab[rnd(2000)];
            }
        }
        text += rnd(3) ? ".\n" : ";\n";
    }
    return text;
}

struct Run {
    double seconds;
    // Counts matching lines, not lines read.
    std::size_t lines;
};

Run search_lines(CompiledRegex& re, const std::string& text, bool icase) {
    MatchFlags f;
    f.ignore_case = icase;
    MatchResult m;
    std::size_t count = 0;
    auto t0 = Clock::now();
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        // The line is passed without its line feed, so $ can match at its end. A line counts once
        // however many matches it holds, as with grep -c.
        if (search_string(re, std::string_view(text).substr(pos, nl - pos), 0, f, m)) ++count;
        pos = nl + 1;
    }
    return {std::chrono::duration<double>(Clock::now() - t0).count(), count};
}

Run grep(const std::string& args, const std::string& file) {
    // LC_ALL=C makes grep compare bytes instead of locale characters. args reaches the shell as
    // written, so patterns with brackets or spaces bring their own quotes.
    std::string cmd = "LC_ALL=C grep -c " + args + " " + file + " > /tmp/orvik_regex_bench_grep.out";
    auto t0 = Clock::now();
    int rc = std::system(cmd.c_str());
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::size_t n = 0;
    if (FILE* f = std::fopen("/tmp/orvik_regex_bench_grep.out", "r")) {
        if (std::fscanf(f, "%zu", &n) != 1) n = 0;
        std::fclose(f);
    }
    if (rc != 0 && n != 0) std::fprintf(stderr, "grep failed: %s\n", cmd.c_str());
    return {s, n};
}

}  // namespace

int main(int argc, char** argv) {
    // The size is in units of 2^20 bytes: the default 100 asks for 104857600.
    std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    std::string file = argc > 2 ? argv[2] : "/tmp/orvik_regex_bench.txt";
    std::string only = argc > 3 ? argv[3] : "";  // run only the searches whose name holds this
    std::string text = make_text(mb << 20);
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    std::printf("text: %.1f MB, %zu lines\n\n", text.size() / 1048576.0,
                static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    struct Case {
        const char* name;
        const char* re;
        const char* grep_args;
        bool icase;
    };
    // re and grep_args must describe the same search, or the two counts cannot be compared.
    const Case cases[] = {
        {"literal", "quartzite", "-F 'quartzite'", false},
        {"literal, ignore case", "QUARTZITE", "-i -F 'QUARTZITE'", true},
        {"literal, regex grep", "quartzite", "-E 'quartzite'", false},
        {"class-heavy", "[A-Z][a-z]+[0-9]+[ .;]", "-E '[A-Z][a-z]+[0-9]+[ .;]'", false},
        {"class-heavy 2", "[0-9][0-9][0-9][0-9][0-9][0-9] [a-z]+[.;]$", "-E '[0-9][0-9][0-9][0-9][0-9][0-9] [a-z]+[.;]$'", false},
        {"ten words", "apple|banana|cherry|dragon|eagle|falcon|grape|hazel|iris|jasmine",
         "-E 'apple|banana|cherry|dragon|eagle|falcon|grape|hazel|iris|jasmine'", false},
    };
    std::printf("%-22s %12s %10s %12s %10s\n", "search", "orvik s", "lines", "grep s", "lines");
    for (const Case& c : cases) {
        // A substring test: "literal" selects three cases, and "ten words" selects the table entry
        // as well as the string list below.
        if (!only.empty() && std::string(c.name).find(only) == std::string::npos) continue;
        CompiledRegex* re = compile_regex(c.re);
        Run a = search_lines(*re, text, c.icase);
        Run b = grep(c.grep_args, file);
        std::printf("%-22s %12.3f %10zu %12.3f %10zu\n", c.name, a.seconds, a.lines, b.seconds, b.lines);
        free_compiled_regex(re);
    }
    if (!only.empty() && std::string("ten words, string list").find(only) == std::string::npos) return 0;
    // The ten words as a plain-string list (an array used as a pattern).
    std::vector<ExpressionText> words;
    // size() is read before the push, so the words are numbered 1 to 10.
    for (const char* w : {"apple", "banana", "cherry", "dragon", "eagle", "falcon", "grape", "hazel", "iris", "jasmine"})
        words.push_back({w, static_cast<uint32_t>(words.size() + 1)});
    ListSupplier supplier(words);
    CompiledRegex* set = compile_regex_list(supplier);
    Run a = search_lines(*set, text, false);
    Run b = grep("-F -e apple -e banana -e cherry -e dragon -e eagle -e falcon -e grape -e hazel -e iris -e jasmine", file);
    std::printf("%-22s %12.3f %10zu %12.3f %10zu\n", "ten words, string list", a.seconds, a.lines, b.seconds, b.lines);
    free_compiled_regex(set);
    return 0;
}
