// Values and argument lists for the output tests: a Val names a value of one
// type, Args turns a list of them into the BuiltinArgs a handler receives.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "eval/builtin.h"
#include "output/output.h"
#include "values/cell.h"

namespace orvik::test {

struct Val {
    uint8_t type;
    int32_t i = 0;
    double d = 0;
    std::string s;
    Val() : type(VT_EMPTY) {}
    Val(int v) : type(VT_INT), i(v) {}
    Val(double v) : type(VT_FLOAT), d(v) {}
    Val(const char* v) : type(VT_STRING), s(v) {}
    Val(std::string v, uint8_t t = VT_STRING) : type(t), s(std::move(v)) {}
    static Val chr(char c) {
        Val v;
        v.type = VT_CHAR;
        v.i = static_cast<unsigned char>(c);
        return v;
    }
    Cell* make() const {
        Cell* c = cell_new_heap();
        switch (type) {
            case VT_INT: cell_set_int(c, i); break;
            case VT_FLOAT: cell_set_float(c, d); break;
            case VT_CHAR: cell_set_char(c, static_cast<uint8_t>(i)); break;
            case VT_EMPTY: break;
            default: cell_set_text(c, s, type); break;
        }
        return c;
    }
};

struct Args {
    std::vector<Cell*> cells;
    std::vector<ValueRef> refs;
    std::vector<ValueRef*> ptrs;
    BuiltinArgs a;
    Args(std::initializer_list<Val> vals) : Args(std::vector<Val>(vals)) {}
    explicit Args(const std::vector<Val>& vals) {
        for (const Val& v : vals) cells.push_back(v.make());
        refs.resize(cells.size());
        for (std::size_t k = 0; k < cells.size(); ++k) {
            refs[k].cell = refs[k].base = cells[k];
            ptrs.push_back(&refs[k]);
        }
        a.refs = ptrs.data();
        a.count = static_cast<int>(ptrs.size());
    }
    ~Args() {
        for (Cell* c : cells) {
            cell_drop_string(c);
            delete c;
        }
    }
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
};

// The integer or text a handler returned; the Cell is freed.
inline int32_t take_int(Cell* r) {
    int32_t v = r->type == VT_INT ? r->v.i : -99999;
    cell_release(r);
    return v;
}

// What a child process wrote to its standard output and standard error (both
// the same pipe) and how it ended.
struct ChildRun {
    std::string bytes;
    int status = -1;  // exit status, -1 when it did not exit normally
};
inline ChildRun run_child(const std::function<void()>& body) {
    int p[2];
    if (::pipe(p) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        finish_output();  // forget the parent's bindings of the devices
        ::close(p[0]);
        ::dup2(p[1], 1);
        ::dup2(p[1], 2);
        ::close(p[1]);
        body();
        finish_output();
        ::_exit(0);
    }
    ::close(p[1]);
    ChildRun run;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(p[0], buf, sizeof buf)) > 0) run.bytes.append(buf, static_cast<std::size_t>(n));
    ::close(p[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return run;
}

}  // namespace orvik::test
