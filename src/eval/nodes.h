// The executable tree that an ActionString or pattern string is decoded into
// once: expression nodes that evaluate into a temporary their consumer
// provides, statement nodes, and the arena that owns one decoded tree.
// Internal to src/eval.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "eval/kinds.h"
#include "eval/runtime.h"

namespace orvik {
struct ActionString;
}

namespace orvik::ev {

struct Expr;
// Evaluates `e`. A result that is no named Cell is stored in `dest`, a
// temporary owned by the caller; `out` receives the reference.
using EvalFn = void (*)(const Expr* e, Cell* dest, Val& out);

struct Expr {
    EvalFn fn = nullptr;
    Expr* a = nullptr;
    Expr* b = nullptr;
    Expr* c = nullptr;
    Expr** items = nullptr;  // chain operands, list elements, subscripts, arguments
    uint8_t* ops = nullptr;  // operator of each chain operand after the first
    uint16_t n = 0;
    uint16_t op = 0;        // operator code, built-in id or function number
    uint32_t deferred = 0;  // built-in calls: bit i set when argument i is deferred
    uint16_t line = 0;      // line markers met inside an expression
    uint8_t file = 0;
    XK kind = XK::EMPTY;    // which routine fn is (set with it by set_kind)
    Cell* kcell = nullptr;  // constants: the value as a Cell that is never changed
    mutable const void* cache = nullptr;  // calls: what the first call looked up
    bool direct_store = false;  // an assignment to a plain variable in its direct form
    union {
        int32_t i;
        double d;
        uint8_t ch;
        uint16_t index;
        Cell* cell;
        StrRep* str;
        struct {
            uint16_t scope, slot;
        } loc;
    } k{};
};

struct Stmt;
using ExecFn = void (*)(const Stmt* s);

struct Stmt {
    ExecFn fn = nullptr;
    bool marked = false;  // a line marker stands before the statement
    uint8_t file = 0;
    uint16_t line = 0;
    SK kind = SK::EMPTY;  // which routine fn is (set with it by set_kind)
    uint16_t op = 0;      // statement code, local frame number
    uint16_t count = 0;   // slots of a local frame
    Expr* a = nullptr;    // condition, expression, loop variable, initialisation
    Expr* b = nullptr;    // array of `for in`, condition of three-part `for`
    Expr* c = nullptr;    // step of three-part `for`
    Stmt* body = nullptr;   // nested block: then, loop body, label statements
    Stmt* other = nullptr;  // else block
    Stmt** items = nullptr;  // statements of a block or of a label's sequence
    uint32_t n = 0;
    const StrRep* const* names = nullptr;  // `local`: the frame's names
    // if, while and for: the condition's truth, computed directly when its
    // operands allow (null: evaluate the condition as a value).
    bool (*test)(const Expr* e) = nullptr;
};

// ---- the table of kinds -----------------------------------------------------------
// What a node of one kind does to the value-stack count (g_vs) when it
// returns: an expression leaves its one result counted (its consumer pops
// it), whatever its operands pushed and popped meanwhile; a statement leaves
// the count as it found it. Error nodes report and never return.
struct ExprKindInfo {
    const char* name;
    EvalFn routine;  // null: a family of specialised routines
    bool general;    // one the reference path builds trees from
    static constexpr int net = 1;  // what eval_node's check in the checked build holds it to
};
struct StmtKindInfo {
    const char* name;
    ExecFn routine;  // null: a family of specialised routines
    bool general;
    static constexpr int net = 0;
};
extern const ExprKindInfo kExprKindTable[kExprKinds];
extern const StmtKindInfo kStmtKindTable[kStmtKinds];
inline const ExprKindInfo& kind_info(XK k) { return kExprKindTable[static_cast<int>(k)]; }
inline const StmtKindInfo& kind_info(SK k) { return kStmtKindTable[static_cast<int>(k)]; }

// The one way a node gets its routine, so that fn and kind always agree:
// the kind's own routine, or (for a family) the routine its picker chose.
void set_kind(Expr* e, XK k);
void set_kind(Stmt* s, SK k);
void set_kind(Expr* e, XK k, EvalFn fn);
void set_kind(Stmt* s, SK k, ExecFn fn);

// Bump allocator owning every node of one decoded tree.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    void* alloc(std::size_t size);
    template <typename T>
    T* make() {
        return new (alloc(sizeof(T))) T();
    }
    template <typename T>
    T** array(std::size_t n) {
        return static_cast<T**>(alloc(sizeof(T*) * (n ? n : 1)));
    }

private:
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    std::size_t used_ = 0, size_ = 0;
};

// One decoded ActionString (statements) or pattern (an expression).
struct Tree {
    Arena arena;
    Stmt* root = nullptr;  // a sequence of statements, run until the end
    Expr* expr = nullptr;  // patterns and expression texts
    // A pattern that is one regular-expression constant (the usual `/re/`
    // rule): its index, so the pattern runs as one match of the record with
    // no evaluation set up; -1 otherwise and always on the reference path.
    int32_t lone_regex = -1;
    uint16_t lone_line = 0;   // its line marker, when the pattern has one
    uint8_t lone_file = 0;
    bool lone_marked = false;
};

// Replaces the routine of a binary, comparison or assignment node by one
// that reads constant and variable operands directly (decode time).
void specialize(Expr* e, Arena& arena);
// True for an assignment to a plain variable in its direct form, which never
// stores into the temporary it is given.
bool is_direct_store(const Expr* e);
// The statement routine of a direct store to a global variable, or null.
ExecFn pick_store(const Expr* e);
// A direct truth test for a condition, or null.
bool (*pick_test(const Expr* e))(const Expr*);
// The routine of an `if` statement whose condition has a direct test, or null.
ExecFn pick_if(const Expr* e);
// The routine of a three-part `for` whose condition has a direct test, or null.
ExecFn pick_for3(const Expr* e);

// Decoding. Errors in the structure of the form become nodes that report
// the error when they run, so that a damaged form never crashes the run.
std::unique_ptr<Tree> decode_action(const ActionString& a);
std::unique_ptr<Tree> decode_pattern(const uint8_t* bytes, std::size_t size);
// The first expression list of an ActionString (GROUP members, `execute`
// texts evaluated for a value).
std::unique_ptr<Tree> decode_value(const ActionString& a);

}  // namespace orvik::ev
