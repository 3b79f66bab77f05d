// parse_options and its letter scanner. Only a word that starts with '-' can
// be an option word (a '/' starts a path); "--" and "-/" end option parsing and
// are dropped.
#include "driver/options.h"

#include <cstring>

#include "driver/diag.h"

namespace orvik {

namespace {

// Walks option letters across words, removing the words it consumes.
class LetterScanner {
public:
    LetterScanner(const std::vector<std::string>& words, const std::string& program)
        : words_(words), consumed_(words.size(), false), program_(program) {}

    // Next option letter whose definition is in `set` ("x:" takes an
    // argument). Returns 0 at the end of option parsing, '?' for a reported
    // bad letter (or, without report_bad, the letter itself). `arg` receives the argument of a letter that takes one.
    int next(const char* set, std::string* arg, bool* missing_arg, bool report_bad = true) {
        *missing_arg = false;
        while (true) {
            if (word_ >= words_.size() || ended_) return 0;
            if (pos_ == 0) {
                const std::string& w = words_[word_];
                if (w == "--" || w == "-/") {
                    consumed_[word_] = true;
                    ended_ = true;
                    return 0;
                }
                if (w.size() < 2 || w[0] != '-') {
                    ++word_;  // not an option word: left in place
                    continue;
                }
                consumed_[word_] = true;
                pos_ = 1;
            }
            const std::string& w = words_[word_];
            if (pos_ >= w.size()) {
                ++word_;
                pos_ = 0;
                continue;
            }
            char letter = w[pos_++];
            const char* def = letter != ':' ? std::strchr(set, letter) : nullptr;
            if (!def) {
                if (!report_bad) return static_cast<unsigned char>(letter);
                write_stderr(program_ + ": Illegal Option -- " + std::string(1, letter) + "\n");
                return '?';
            }
            if (def[1] != ':') return letter;
            // The letter takes an argument: the rest of the word, a "(...)"
            // text, or the next word.
            if (pos_ < w.size()) {
                if (w[pos_] == '(') {
                    std::size_t close = w.find(')', pos_ + 1);
                    if (close == std::string::npos) {
                        *arg = w.substr(pos_ + 1);
                        pos_ = w.size();
                    } else {
                        *arg = w.substr(pos_ + 1, close - pos_ - 1);
                        pos_ = close + 1;
                    }
                } else {
                    *arg = w.substr(pos_);
                    pos_ = w.size();
                }
                return letter;
            }
            ++word_;
            pos_ = 0;
            if (word_ >= words_.size()) {
                write_stderr(program_ + ": Option Requires an Argument -- " + std::string(1, letter) +
                             "\n");
                *missing_arg = true;
                return '?';
            }
            *arg = words_[word_];
            consumed_[word_] = true;
            ++word_;
            return letter;
        }
    }

    std::vector<std::string> remaining() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < words_.size(); ++i)
            if (!consumed_[i]) out.push_back(words_[i]);
        return out;
    }

private:
    const std::vector<std::string>& words_;
    std::vector<bool> consumed_;
    std::string program_;
    std::size_t word_ = 0;
    std::size_t pos_ = 0;  // 0: at the start of a word not yet examined
    bool ended_ = false;
};

}  // namespace

Options parse_options(const std::vector<std::string>& words, const std::string& program,
                      const OptionHooks& hooks) {
    Options opt;
    LetterScanner scan(words, program);
    std::string letters = "f:v:F:W";
    auto withdraw = [&](char letter) {
        std::size_t at = letters.find(letter);
        if (at == std::string::npos) return;
        std::size_t n = (at + 1 < letters.size() && letters[at + 1] == ':') ? 2 : 1;
        letters.erase(at, n);
    };
    while (true) {
        std::string arg;
        bool missing;
        int c = scan.next(letters.c_str(), &arg, &missing);
        if (c == 0) break;
        switch (c) {
            case 'f': {
                std::string path = hooks.find ? hooks.find(arg) : arg;
                if (path.empty()) report_error(E_FILE_NOT_FOUND, arg);
                // The file is read here, once: whether it is an internal form
                // is decided from the bytes that are later compiled or loaded.
                std::string bytes;
                if (hooks.read && !hooks.read(path, bytes)) report_error(E_FILE_NOT_FOUND, arg);
                bool iform = hooks.is_internal_form && hooks.is_internal_form(bytes);
                if (iform) {
                    if (!opt.utility_files.empty()) report_error(E_SECOND_IFORM_FILE);
                    withdraw('f');
                }
                opt.utility_files.push_back({arg, path, iform, std::move(bytes)});
                break;
            }
            case 'v':
                opt.assignments.insert(opt.assignments.begin(), arg);
                break;
            case 'F':
                withdraw('F');
                opt.have_fs = true;
                opt.fs = arg;
                break;
            case 'W': {
                std::string warg;
                int w = scan.next("dw:", &warg, &missing, false);
                if (w == 'd') {
                    opt.delay_parse = true;
                } else if (w == 'w') {
                    std::size_t b = warg.find_first_not_of(" \t");
                    opt.have_iform_output = true;
                    opt.iform_output = b == std::string::npos ? "" : warg.substr(b);
                } else if (!(w == '?' && missing)) {
                    report_error(E_UNKNOWN_OPTION);
                }
                break;
            }
            default:
                break;  // a reported bad letter: parsing goes on
        }
    }
    opt.words = scan.remaining();
    return opt;
}

}  // namespace orvik
