"""A seeded generator of small random Utilities with their input. Every node
renders itself twice: as Orvik text and, for programs inside the subset where
the dialect and POSIX AWK agree, as AWK text. The tree is what the reducer cuts.

Where the dialect differs on purpose, the subset keeps away (each rule is
applied where the construct is generated):
- integers are 32-bit and divide as integers: stored numbers are taken
  modulo 1000, a product has two small factors, division is by a non-zero
  constant and AWK truncates it with int();
- a one-character substr result is a character (its numeric value is its
  code): strings are never used as numbers, and a text stored in a field is
  made a text by a concatenation;
- the string "7" and the integer 7 are two array keys, a character or an
  empty value is an integer key: keys are small integers or "k:" texts;
- deleting an element that does not exist is an error: guarded with in;
- a variable operand is read when it is used, not when it is pushed: sub,
  gsub, split and user calls stand alone as the value of a statement;
- input text with a numeric prefix ("12 5", "1:2") is a number: two strings
  are compared with a text on one side; fields are numbers only through + 0
  (a field beyond NF is an empty value, equal to 0);
- a pattern ends at a comma (no call with two arguments there), and a /re/
  argument of a call stays a value, also in a pattern;
- a range ends on a later record than it starts, and its stop pattern sees
  the record as the action left it: range actions leave the record alone;
- assigning NF keeps the record's own separators, and a field added to an
  empty record follows an OFS: no NF assignment, no empty record, no field
  assignment in BEGIN and END;
- a separator at the start or end of a split text makes no empty piece: no
  empty sub/gsub replacement, no such input;
- print (a), b is a call print(a): a print value never starts with "(";
- no leading zeros (octal) or 0x (hexadecimal) in the input, and only fields
  the Utility never assigns ($1..$4) are read as numbers; for-in bodies
  only count and add (the dialect visits keys in order); %x and %o get no
  negative numbers (the AWKs print those in 64 bits).
original-awk also wants: no bare value as a statement, no /re/ operand of
arithmetic, and -(x) rather than - x."""

import random
import re

WORDS = ["a", "b", "ab", "ba", "abc", "x", "xy", "yx", "A", "Ab", "hello", "7", "12", "-3", "0", "42", "5", "99"]
SPLIT_WORDS = ["a:b", "x:y:z", "1:2", "ab:c:7"]
STRINGS = ["a", "b", "ab", "x y", "", "A", "-", "hello", "ab:c"]
REGEXES = ["a", "b", "^a", "b$", "ab", "a.", "[ab]", "[xy]+", "x*y", "ab?c", "(a|x)", "^[0-9]+$", "l+o", "^-"]
NUM_VARS = ["n1", "n2", "n3"]
STR_VARS = ["s1", "s2"]
NUM_ARRAY, STR_ARRAY, SPLIT_ARRAY = "A", "S", "P"


class Node:
    """A node renders as Orvik ('ov') or AWK ('awk') text; kids are the nodes
    the reducer may remove or replace."""
    kids = ()

    def __init__(self, **kw):
        self.__dict__.update(kw)


# ---- expressions ---------------------------------------------------------

class Lit(Node):          # text: the same in both languages
    def render(self, lang):
        return self.text


class Str(Node):
    def render(self, lang):
        return '"' + self.value + '"'


class Bin(Node):          # + - * %, and / by a constant
    @property
    def kids(self):
        return [self.a, self.b]

    def render(self, lang):
        text = "(%s %s %s)" % (self.a.render(lang), self.op, self.b.render(lang))
        if self.op == "/" and lang == "awk":
            return "int%s" % text
        return text


class Infix(Node):        # comparisons and && ||: the same text in both languages
    @property
    def kids(self):
        return [self.a, self.b]

    def render(self, lang):
        return "(%s %s %s)" % (self.a.render(lang), self.op, self.b.render(lang))


Cmp = Logic = Infix


class Unary(Node):        # form: "(!%s)", or "(-(%s))" (original-awk reads "- /" as a division)
    @property
    def kids(self):
        return [self.a]

    def render(self, lang):
        return self.form % self.a.render(lang)


def Not(a):
    return Unary(form="(!%s)", a=a)


def Neg(a):
    return Unary(form="(-(%s))", a=a)


class Concat(Node):
    @property
    def kids(self):
        return [self.a, self.b]

    def render(self, lang):
        return "(%s %s)" % (self.a.render(lang), self.b.render(lang))


class Chain(Node):        # a concatenation of several operands, unparenthesised
    @property
    def kids(self):
        return self.items

    def render(self, lang):
        return "(%s)" % " ".join(i.render(lang) for i in self.items)


class Match(Node):
    @property
    def kids(self):
        return [self.a]

    def render(self, lang):
        op = ("!~" if self.neg else ("~~" if lang == "ov" else "~"))
        return "(%s %s /%s/)" % (self.a.render(lang), op, self.re)


class Field(Node):
    @property
    def kids(self):
        return [self.index]

    def render(self, lang):
        return "$" + self.index.render(lang)


class Elem(Node):
    @property
    def kids(self):
        return [self.key]

    def render(self, lang):
        return "%s[%s]" % (self.array, self.key.render(lang))


class In(Node):
    @property
    def kids(self):
        return [self.key]

    def render(self, lang):
        return "(%s in %s)" % (self.key.render(lang), self.array)


class Call(Node):         # a built-in or user function; names may differ per language
    @property
    def kids(self):
        return self.args

    def render(self, lang):
        name = self.names.get(lang, self.names["ov"]) if isinstance(self.names, dict) else self.names
        return "%s(%s)" % (name, ", ".join(a.render(lang) for a in self.args))


class Cond(Node):
    @property
    def kids(self):
        return [self.c, self.a, self.b]

    def render(self, lang):
        return "(%s ? %s : %s)" % (self.c.render(lang), self.a.render(lang), self.b.render(lang))


class Lead(Node):         # "0 + e" or "\"\" e": a print value that must not start with "("
    @property
    def kids(self):
        return [self.e]

    def render(self, lang):
        return "%s %s" % (self.text, self.e.render(lang))


class Implicit(Lit):      # a /re/ operand of a pattern: matched against $0
    def render(self, lang):
        # original-awk takes a bare /re/ only where a condition stands.
        # In the dialect the parentheses keep a / after an operand from being a division.
        return "(%s)" % self.text if lang == "ov" else "($0 ~ %s)" % self.text


def explicit_in_calls(node, inside=False):
    """Arguments of a call are evaluated as values, also in a pattern: a /re/
    there is a regular expression, not a match. Inside calls the implicit
    matches become explicit ($0 ~~ /re/), which both languages agree on."""
    for attr, value in list(vars(node).items()):
        kids = value if isinstance(value, list) else [value]
        for i, k in enumerate(kids):
            if not isinstance(k, Node):
                continue
            if inside and isinstance(k, Implicit):
                new = Match(a=Lit(text="$0"), re=k.text.strip("/"), neg=False)
                new.ty = "n"
                if isinstance(value, list):
                    value[i] = new
                else:
                    setattr(node, attr, new)
            else:
                explicit_in_calls(k, inside or isinstance(node, Call))


class Group(Node):        # $$n after a successful ~~ (dialect only)
    def render(self, lang):
        return "$$%d" % self.n


# ---- statements -----------------------------------------------------------

class Simple(Node):       # an expression statement or assignment: "lhs = rhs;"
    @property
    def kids(self):
        return [k for k in (self.lhs, self.rhs) if k is not None]

    def render(self, lang, ind):
        if self.rhs is None:
            return ind + self.lhs.render(lang) + self.op + ";"
        return "%s%s %s %s;" % (ind, self.lhs.render(lang), self.op, self.rhs.render(lang))


class ExprStmt(Node):
    @property
    def kids(self):
        return [self.e]

    def render(self, lang, ind):
        return ind + self.e.render(lang) + ";"


class Print(Node):
    @property
    def kids(self):
        return self.items

    def render(self, lang, ind):
        if not self.items:
            return ind + "print;"
        return ind + "print " + ", ".join(i.render(lang) for i in self.items) + ";"


class Printf(Node):
    @property
    def kids(self):
        return self.items

    def render(self, lang, ind):
        args = "".join(", " + i.render(lang) for i in self.items)
        return '%sprintf("%s\\n"%s);' % (ind, self.fmt, args)


class Block(Node):
    @property
    def kids(self):
        return self.stmts

    def render(self, lang, ind):
        inner = [s.render(lang, ind + "  ") for s in self.stmts]
        return "\n".join([ind + "{"] + inner + [ind + "}"])


class If(Node):
    @property
    def kids(self):
        return [self.c, self.then] + ([self.other] if self.other else [])

    def render(self, lang, ind):
        text = "%sif (%s)\n%s" % (ind, self.c.render(lang), self.then.render(lang, ind))
        if self.other:
            text += "\n%selse\n%s" % (ind, self.other.render(lang, ind))
        return text


class Loop(Node):         # for (v = 0; v < n; v++) with a loop variable the body never assigns
    @property
    def kids(self):
        return [self.body]

    def render(self, lang, ind):
        if getattr(self, "kind", "for") == "while":
            return "%swhile (%s < %d)\n%s" % (ind, self.var, self.n, self.body.render(lang, ind))
        return "%sfor (%s = 0; %s < %d; %s++)\n%s" % (ind, self.var, self.var, self.n, self.var,
                                                        self.body.render(lang, ind))


class ForIn(Node):
    @property
    def kids(self):
        return [self.body]

    def render(self, lang, ind):
        return "%sfor (%s in %s)\n%s" % (ind, self.var, self.array, self.body.render(lang, ind))


class Case(Node):         # one case (label None: default) of a switch
    @property
    def kids(self):
        return [self.body]

    def render(self, lang, ind):
        head = "default" if self.label is None else "case " + self.label.render(lang)
        return "%s%s:\n%s" % (ind, head, self.body.render(lang, ind + "  "))


class Switch(Node):       # dialect only; cases fall through until break
    @property
    def kids(self):
        return [self.e] + self.cases

    def render(self, lang, ind):
        lines = ["%sswitch (%s) {" % (ind, self.e.render(lang))]
        lines += [c.render(lang, ind + "  ") for c in self.cases]
        lines.append(ind + "}")
        return "\n".join(lines)


class Local(Node):        # dialect only
    @property
    def kids(self):
        return [self.init]

    def render(self, lang, ind):
        return "%slocal %s = %s;" % (ind, self.var, self.init.render(lang))


class Word(Node):         # next; and the like
    def render(self, lang, ind):
        return ind + self.word + ";"


# ---- items ----------------------------------------------------------------

class Item(Node):
    """pattern (text nodes or a keyword) with an action block, or none."""
    @property
    def kids(self):
        return [k for k in (self.p1, self.p2, self.action) if k is not None]

    def render(self, lang):
        head = self.keyword or ""
        if self.p1 is not None:
            head += self.p1.render(lang)
        if self.p2 is not None:
            head += ", " + self.p2.render(lang)
        if self.action is None:
            return head
        return (head + " " if head else "") + self.action.render(lang, "").replace("\n", "\n", 1)


class Function(Node):
    @property
    def kids(self):
        return [self.body, self.ret]

    def render(self, lang):
        body = "\n".join(s.render(lang, "  ") for s in self.body.stmts)
        return "function %s(%s) {\n%s\n  return %s;\n}" % (self.name, ", ".join(self.params), body,
                                                          self.ret.render(lang))


class Program(Node):
    @property
    def kids(self):
        return self.items

    def render(self, lang):
        return "\n".join(i.render(lang) for i in self.items) + "\n"


# ---- the generator --------------------------------------------------------

class Generator:
    """full=False: inside the AWK subset; full=True: the whole dialect.
    avoid: features switched off because a known fault stands."""

    def __init__(self, seed, full, avoid=()):
        self.r = random.Random(seed)
        self.full = full
        self.avoid = set(avoid)
        self.in_pattern = False
        self.functions = []
        self.loop_vars = []
        self.arrays_used = set()
        self.context = "main"
        self.force = None
        self.colon_fs = False

    def elem_ok(self, array):
        """While element identity is a known fault, one statement touches at
        most one element of an array: an element created while another one is
        held (P[0] below P[1]) takes over the held one's value."""
        if "arr_ident" in self.avoid and array in self.arrays_used:
            return False
        self.arrays_used.add(array)
        return True

    def chance(self, p):
        return self.r.random() < p

    def pick(self, seq):
        return self.r.choice(seq)

    # -- input
    def input_text(self):
        lines = []
        for _ in range(self.r.randint(0, 8)):
            # No empty record: a field assigned to one would come after an OFS.
            n = self.r.randint(1, 5)
            words = [self.pick(SPLIT_WORDS if self.chance(0.1) else WORDS) for _ in range(n)]
            lines.append(" ".join(words))
        return "".join(l + "\n" for l in lines)

    # -- numeric expressions
    def num_leaf(self):
        choices = ["const", "const", "var", "nr", "nf", "field"]
        if self.loop_vars:
            choices.append("loopvar")
        if self.full:
            choices += ["char", "bigconst", "float", "preinc"]
        if self.in_pattern:
            choices += ["implicit", "implicit"]
        c = self.pick(choices)
        if c == "const":
            return Lit(text=str(self.r.randint(0, 20)))
        if c == "var":
            return Lit(text=self.pick(NUM_VARS))
        if c == "nr":
            return Lit(text=self.pick(["NR", "FNR"]))
        if c == "nf":
            return Lit(text="NF")
        if c == "implicit":
            # Inside a pattern a regular expression operand is matched against $0.
            return Implicit(text="/%s/" % self.pick(REGEXES))
        if c == "loopvar":
            return Lit(text=self.pick(self.loop_vars))
        if c == "char":
            return Lit(text="'%s'" % self.pick("abzAZ09 "))
        if c == "float":
            return Lit(text=self.pick(["2.5", "0.1", "-1.75", "1e3", "3.0", "1e-3"]))
        if c == "preinc":
            return Lit(text="(%s%s)" % (self.pick(["++", "--"]), self.pick(NUM_VARS)))
        if c == "bigconst":
            return Lit(text=self.pick(["2147483647", "2000000000", "65536", "-2147483647", "1000003"]))
        if self.full:
            return Bin(op="+", a=self.field(), b=Lit(text="0"))
        # Text read as a number with a leading 0 is octal ("0" "12" is 10): only
        # fields the Utility never assigns are read as numbers.
        return Bin(op="+", a=Field(index=Lit(text=self.pick("01234"))), b=Lit(text="0"))

    def field(self):
        return Field(index=Lit(text=self.pick(["0", "1", "2", "3", "4", "NF"])))

    def num(self, depth=0):
        e = self._num(depth)
        e.ty = "n"
        return e

    def str(self, depth=0):
        e = self._str(depth)
        e.ty = "s"
        return e

    def _num(self, depth=0):
        forced, self.force = self.force, None
        if not forced and (depth >= 3 or self.chance(0.3)):
            return self.num_leaf()
        c = forced or self.pick(["add", "add", "mul", "div", "mod", "neg", "len", "index", "cmp", "logic", "not",
                       "elem", "in", "match", "cond", "call", "sub", "split"] +
                      (["bits", "divany", "exec", "strcmpfn", "pow", "mathfn", "strfn2", "dynfield"]
                       if self.full else []))
        d = depth + 1
        if self.in_pattern and c in ("index", "sub", "split", "exec"):
            c = "len"
        if c in ("sub", "split", "call") and not self.full and not forced:
            # An operand is read when it is used, not when it is pushed: a change
            # made by a call later in the same expression would be seen.
            c = "len"
        if c == "add":
            return Bin(op=self.pick("+-"), a=self.num(d), b=self.num(d))
        if c == "mul":
            # Bounded: a product of two leaves stays far inside 32 bits in the subset.
            return Bin(op="*", a=self.num_leaf() if not self.full else self.num(d), b=self.num_leaf())
        if c == "div":
            return Bin(op=self.pick("/%"), a=self.num(d), b=Lit(text=str(self.pick([1, 2, 3, 7, -2]))))
        if c == "divany":
            return Bin(op=self.pick("/%"), a=self.num(d), b=self.num(d))
        if c == "bits":
            return Bin(op=self.pick(["&", "|", "@", "<<", ">>"]), a=self.num(d), b=self.num_leaf())
        if c == "neg":
            return Neg(a=self.num(d))
        if c == "len":
            return Call(names="length", args=[self.str(d)])
        if c == "index":
            return Call(names="index", args=[self.str(d), self.str(d)])
        if c == "cmp":
            if self.chance(0.5):
                return Cmp(op=self.pick(["<", "<=", "==", "!=", ">", ">="]), a=self.num(d), b=self.num(d))
            # Input text with a numeric prefix ("12 5", "1:2") is a number in the
            # dialect: a text on one side makes both languages compare texts.
            b = self.str(d)
            if not self.full and not isinstance(b, (Str, Concat)):
                b = Concat(a=b, b=Str(value=""))
            return Cmp(op=self.pick(["<", "==", "!=", ">="]), a=self.str(d), b=b)
        if c == "logic":
            return Logic(op=self.pick(["&&", "||"]), a=self.num(d), b=self.num(d))
        if c == "not":
            return Not(a=self.num(d))
        if c == "elem":
            if self.in_pattern and "pat_subscript" in self.avoid:
                return self.num_leaf()
            if not self.elem_ok(NUM_ARRAY):
                return self.num_leaf()
            return Elem(array=NUM_ARRAY, key=self.key(d))
        if c == "in":
            return In(array=self.pick([NUM_ARRAY, STR_ARRAY]), key=self.key(d))
        if c == "match":
            return Match(a=self.str(d), re=self.pick(REGEXES), neg=self.chance(0.3))
        if c == "cond":
            return Cond(c=self.num(d), a=self.num(d), b=self.num(d))
        if c == "call":
            if not self.functions or (self.in_pattern and "pat_call" in self.avoid):
                return self.num_leaf()
            f = self.pick(self.functions)
            if self.in_pattern and f.nargs > 1:
                return self.num_leaf()
            return Call(names=f.name, args=[self.num(d) for _ in f.params[:f.nargs]])
        if c == "sub":
            if self.in_pattern:
                return self.num_leaf()
            targets = [Lit(text=self.pick(STR_VARS))]
            if self.context == "main" or self.full:
                # A range's stop pattern sees the record as the action left it.
                targets += [Lit(text="$0"), Field(index=Lit(text="2"))]
            # An empty replacement could leave a ':' at the start of a text that
            # split cuts, where the dialect makes no empty piece.
            repl = Str(value=self.pick(["X", "<&>", "&&", "-"] + ([""] if self.full else [])))
            target = self.pick(targets)
            return Call(names=self.pick(["sub", "gsub"]),
                        args=[Lit(text="/%s/" % self.pick(REGEXES)), repl, target])
        if c == "split":
            if self.in_pattern:
                return self.num_leaf()
            # A ':' at either end of the text makes no empty piece in the dialect
            # (a field may hold ":c" once assigned): the text is framed by letters.
            text = self.field() if self.full else Concat(a=Concat(a=Str(value="k"), b=self.field()), b=Str(value="k"))
            return Call(names="split", args=[text, Lit(text=SPLIT_ARRAY), Str(value=":")])
        if c == "exec":
            if self.in_pattern:
                return self.num_leaf()
            inner = self.num(d + 1).render("ov")
            return Call(names="execute", args=[Str(value=inner.replace('"', "'") + ";"), Lit(text="1"),
                                              Lit(text="1")]) if '"' not in inner else self.num_leaf()
        if c == "pow":
            return Bin(op="^", a=self.num(d), b=Lit(text=str(self.r.randint(0, 3))))
        if c == "mathfn":
            return Call(names=self.pick(["int", "fract", "sqrt", "exp", "log", "sin", "cos"]), args=[self.num(d)])
        if c == "strfn2":
            if self.in_pattern:
                return self.num_leaf()
            return self.pick([Call(names="index", args=[self.str(d), self.str(d)]),
                              Call(names="match", args=[self.str(d), Lit(text="/%s/" % self.pick(REGEXES))])])
        if c == "dynfield":
            return Bin(op="+", a=Field(index=Lit(text="(%s %% 4)" % self.pick(NUM_VARS + ["NR"]))), b=Lit(text="0"))
        if c == "strcmpfn":
            return Call(names="length", args=[Call(names=self.pick(["srev", "strim", "strupr"]),
                                                   args=[self.str(d)])])
        return self.num_leaf()

    def key(self, depth):
        """Integer keys, or texts that never look like integers: a string
        constant "7" and the integer 7 are two keys in the dialect, and a
        character or an empty value is an integer key."""
        if self.chance(0.5) or (self.full is False and self.in_pattern):
            return Lit(text=str(self.r.randint(0, 5)))
        if self.full:
            return self.str(depth + 1)
        return Concat(a=Str(value="k:"), b=self.str(depth + 1))

    # -- string expressions
    def str_leaf(self):
        c = self.pick(["const", "const", "var", "field", "field"] + (["group"] if self.full else []))
        if c == "const":
            return Str(value=self.pick(STRINGS))
        if c == "var":
            return Lit(text=self.pick(STR_VARS))
        if c == "group":
            return Group(n=self.r.randint(0, 2))
        return self.field()

    def _str(self, depth=0):
        if depth >= 3 or self.chance(0.35):
            return self.str_leaf()
        c = self.pick(["concat", "concat", "substr", "case", "elem", "split", "cond", "num"] +
                      (["lib", "lib", "chain"] if self.full else []) +
                      (["chain"] if "concat3" not in self.avoid else []))
        d = depth + 1
        if self.in_pattern and c in ("substr", "lib"):
            c = "case"
        if c == "concat":
            return Concat(a=self.str(d), b=self.pick([self.str, self.num])(d))
        if c == "chain":
            return Chain(items=[self.pick([self.str, self.num])(d) for _ in range(self.r.randint(3, 4))])
        if c == "substr":
            args = [self.str(d), Lit(text=str(self.r.randint(1, 4)))]
            if self.chance(0.7):
                args.append(Lit(text=str(self.r.randint(0, 4))))
            return Call(names="substr", args=args)
        if c == "case":
            up = self.chance(0.5)
            return Call(names={"ov": "strupr" if up else "strlwr", "awk": "toupper" if up else "tolower"},
                        args=[self.str(d)])
        if c == "elem":
            if self.in_pattern and "pat_subscript" in self.avoid:
                return self.str_leaf()
            arr = self.pick([STR_ARRAY, SPLIT_ARRAY])
            if not self.elem_ok(arr):
                return self.str_leaf()
            return Elem(array=arr, key=self.key(d))
        if c == "split":
            if (self.in_pattern and "pat_subscript" in self.avoid) or not self.elem_ok(SPLIT_ARRAY):
                return self.str_leaf()
            return Elem(array=SPLIT_ARRAY, key=Lit(text=str(self.r.randint(1, 3))))
        if c == "cond":
            return Cond(c=self.num(d), a=self.str(d), b=self.str(d))
        if c == "num":
            # A number as text: concatenated with an empty string.
            return Concat(a=self.num(d), b=Str(value=""))
        if c == "lib":
            f = self.pick(["srev", "strim", "copies", "center", "insert", "overlay", "deletec", "remove",
                           "stran", "srange"])
            s = self.str(d)
            args = {"srev": [s], "strim": [s], "stran": [s],
                    "copies": [s, Lit(text=str(self.r.randint(0, 3)))],
                    "center": [s, Lit(text=str(self.r.randint(0, 8))), Str(value="*")],
                    "insert": [s, self.str(d), Lit(text=str(self.r.randint(1, 4)))],
                    "overlay": [s, self.str(d), Lit(text=str(self.r.randint(1, 4)))],
                    "deletec": [s, Lit(text=str(self.r.randint(1, 4))), Lit(text=str(self.r.randint(0, 3)))],
                    "remove": [s, Lit(text="'%s'" % self.pick("ab "))],
                    "srange": [Lit(text="'a'"), Lit(text="'%s'" % self.pick("aceg"))]}[f]
            return Call(names=f, args=args)
        return self.str_leaf()

    # -- statements
    def num_store(self, lhs, d=0):
        """Stores stay small in the subset: the value is taken modulo 1000."""
        e = self.num(d)
        if not self.full:
            e = Bin(op="%", a=e, b=Lit(text="1000"))
        return Simple(lhs=lhs, op="=", rhs=e)

    def stmt(self, depth=0):
        self.arrays_used = set()
        c = self.pick(["assign", "assign", "sassign", "print", "print", "printf", "if", "loop", "forin",
                       "elem", "selem", "incr", "field", "nf", "expr", "delete", "effect", "effect"] +
                      (["switch", "local", "ifmatch", "ignorecase", "compound", "while", "control", "groupset",
                        "reswitch", "deletea", "sprintf"] if self.full else []))
        d = depth + 1
        if depth >= 2 and c in ("if", "loop", "forin", "switch", "ifmatch", "while", "reswitch", "groupset"):
            c = "print"
        if c == "effect":
            self.force = self.pick(["sub", "split", "call"])
            e = self.num()
            if not isinstance(e, Call) or self.chance(0.5):
                return Simple(lhs=Lit(text=self.pick(NUM_VARS)), op="=", rhs=e)
            return ExprStmt(e=e)
        if c == "assign":
            return self.num_store(Lit(text=self.pick(NUM_VARS)))
        if c == "sassign":
            return Simple(lhs=Lit(text=self.pick(STR_VARS)), op="=", rhs=self.str())
        if c == "print":
            items = [self.pick([self.num, self.str])() for _ in range(self.r.randint(0, 3))]
            return Print(items=[self.no_paren(i) for i in items])
        if c == "printf":
            fmts, items = [], []
            for _ in range(self.r.randint(1, 3)):
                if self.chance(0.5):
                    f = self.pick(["%d", "%5d", "%-4d", "%x", "%o", "%i"])
                    fmts.append(f)
                    e = self.num()
                    if f in ("%x", "%o"):
                        e = Bin(op="%", a=Bin(op="+", a=Bin(op="%", a=e, b=Lit(text="1000")), b=Lit(text="1000")),
                                b=Lit(text="1000"))
                    items.append(e)
                else:
                    fmts.append(self.pick(["%s", "%5s", "%-3s", "%.2s"]))
                    items.append(self.str())
            return Printf(fmt="|".join(fmts), items=items)
        if c == "if":
            return If(c=self.num(), then=self.block(d), other=self.block(d) if self.chance(0.4) else None)
        if c == "ifmatch":
            return If(c=Match(a=self.str(), re="(a|x)(b|y)?", neg=False), then=self.block(d), other=None)
        if c == "loop":
            var = "i%d" % len(self.loop_vars)
            self.loop_vars.append(var)
            body = self.block(d)
            self.loop_vars.pop()
            return Loop(var=var, n=self.r.randint(0, 3), body=body)
        if c == "forin":
            arr = self.pick([NUM_ARRAY, STR_ARRAY, SPLIT_ARRAY])
            k = "k%d" % depth
            if arr == NUM_ARRAY:
                acc = Simple(lhs=Lit(text="n3"), op="=", rhs=Bin(op="+", a=Lit(text="n3"),
                                                              b=Elem(array=arr, key=Lit(text=k))))
            else:
                acc = Simple(lhs=Lit(text="n3"), op="=", rhs=Bin(op="+", a=Lit(text="n3"),
                                                              b=Call(names="length", args=[Elem(array=arr, key=Lit(text=k))])))
            body = Block(stmts=[self.pick([acc, Simple(lhs=Lit(text="n2"), op="++", rhs=None)])])
            return Block(stmts=[ForIn(var=k, array=arr, body=body),
                                Simple(lhs=Lit(text="n3"), op="=", rhs=Bin(op="%", a=Lit(text="n3"), b=Lit(text="1000")))])
        if c == "elem":
            self.elem_ok(NUM_ARRAY)
            return self.num_store(Elem(array=NUM_ARRAY, key=self.key(0)))
        if c == "selem":
            self.elem_ok(STR_ARRAY)
            return Simple(lhs=Elem(array=STR_ARRAY, key=self.key(0)), op="=", rhs=self.str())
        if c == "incr":
            return Simple(lhs=self.pick([Lit(text=self.pick(NUM_VARS)), Elem(array=NUM_ARRAY, key=self.key(0))]),
                          op="++", rhs=None)
        if c == "nf" and not self.full:
            # Assigning NF keeps the record's own separators in the dialect (AWK
            # rebuilds the record with OFS); the twin corpus covers it.
            c = "field"
        if c in ("field", "nf") and self.context != "main":
            # $0 is empty there, and a field added to an empty record comes after an OFS.
            c = "print"
        if c == "field":
            rhs = self.str()
            if not self.full and not isinstance(rhs, (Str, Concat)):
                # A one-character substr result is a character: stored in a field,
                # $k + 0 would be its code. A concatenation makes it a text.
                rhs = Concat(a=rhs, b=Str(value=""))
            k = self.r.randint(1, 6) if self.full else self.r.randint(5, 6)
            return Simple(lhs=Field(index=Lit(text=str(k))), op="=", rhs=rhs)
        if c == "nf":
            # NF = 0 keeps the record's text in the dialect.
            return Simple(lhs=Lit(text="NF"), op="=", rhs=Lit(text=str(self.r.randint(1, 5))))
        if c == "expr":
            # A value alone (a constant, a variable) is no statement for original-awk.
            self.force = self.pick(["sub", "split", "call"])
            e = self.num()
            if not isinstance(e, Call):
                return Simple(lhs=Lit(text=self.pick(NUM_VARS)), op="=", rhs=e)
            return ExprStmt(e=e)
        if c == "delete":
            # Deleting an element that does not exist is an error in the dialect.
            arr, k = self.pick([NUM_ARRAY, STR_ARRAY]), self.r.randint(0, 5)
            return If(c=Lit(text="(%d in %s)" % (k, arr)), then=Block(stmts=[Word(word="delete %s[%d]" % (arr, k))]),
                      other=None)
        if c == "switch":
            cases = []
            for v in self.r.sample(range(0, 6), self.r.randint(1, 3)):
                body = self.block(d)
                if self.chance(0.6):
                    body.stmts.append(Word(word="break"))
                cases.append(Case(label=Lit(text=str(v)), body=body))
            if self.chance(0.5):
                cases.append(Case(label=None, body=self.block(d)))
            return Switch(e=self.num(), cases=cases)
        if c == "local":
            return Block(stmts=[Local(var=self.pick(NUM_VARS), init=self.num()), self.stmt(d)])
        if c == "compound":
            return Simple(lhs=self.pick([Lit(text=self.pick(NUM_VARS)), Elem(array=NUM_ARRAY, key=self.key(0))]),
                          op=self.pick(["+=", "-=", "*=", "/=", "%=", "^="]), rhs=self.num())
        if c == "while":
            var = "w%d" % depth
            body = self.block(d)
            body.stmts.append(Simple(lhs=Lit(text=var), op="++", rhs=None))
            return Block(stmts=[Simple(lhs=Lit(text=var), op="=", rhs=Lit(text="0")),
                                Loop(var=var, n=self.r.randint(0, 3), body=body, kind="while")])
        if c == "control":
            # Bounded: cycle runs the patterns again at most twice more.
            w = self.pick(["next", "cycle"]) if self.context == "main" else "print"
            return If(c=Lit(text="(CYCLE_COUNT < 3 && NR %% %d == 1)" % self.r.randint(2, 3)),
                      then=Block(stmts=[Word(word=w)]), other=None)
        if c == "groupset":
            return If(c=Match(a=self.str(), re="(a|x)(b|y)", neg=False),
                      then=Block(stmts=[Simple(lhs=Group(n=self.r.randint(0, 2)), op="=", rhs=self.str())]), other=None)
        if c == "reswitch":
            cases = [Case(label=Lit(text="/%s/" % self.pick(REGEXES)), body=self.block(d)) for _ in range(2)]
            cases[0].body.stmts.append(Print(items=[Lit(text="CSTART"), Lit(text="CLENGTH")]))
            return Switch(e=self.str(), cases=cases)
        if c == "deletea":
            return Word(word="deletea %s" % self.pick([NUM_ARRAY, STR_ARRAY]))
        if c == "sprintf":
            return Simple(lhs=Lit(text=self.pick(STR_VARS)), op="=",
                          rhs=Call(names="sprintf", args=[Str(value=self.pick(["%5.2f", "%e", "%g", "%c", "%x", "%-3d|"])),
                                                          self.num()]))
        if c == "ignorecase":
            return Simple(lhs=Lit(text="IGNORECASE"), op="=", rhs=Lit(text=self.pick("01")))
        return Print(items=[])

    @staticmethod
    def no_paren(e):
        """print (a), b is a call print(a): a value that starts with ( gets a 0 + or "" before it."""
        if e.render("ov").startswith("("):
            lead = Lead(text='""' if e.ty == "s" else "0 +", e=e)
            lead.ty = e.ty
            return lead
        return e

    def block(self, depth):
        return Block(stmts=[self.stmt(depth) for _ in range(self.r.randint(1, 3))])

    def pattern(self):
        self.arrays_used = set()
        self.in_pattern = True
        try:
            c = self.pick(["expr", "expr", "re", "fieldre", "nrrange", "rerange", "seen"])
            if c == "seen" and "pat_subscript" not in self.avoid:
                return Lit(text="(!%s[(\"k:\" %s)]++)" % (NUM_ARRAY, self.field().render("ov"))), None
            if c in ("expr", "seen"):
                e = self.num(1)
                if not self.full:
                    holder = Block(stmts=[e])
                    explicit_in_calls(holder, isinstance(e, Call))
                    e = holder.stmts[0]
                return e, None
            if c == "re":
                return Lit(text="/%s/" % self.pick(REGEXES)), None
            if c == "fieldre":
                return Match(a=self.field(), re=self.pick(REGEXES), neg=self.chance(0.3)), None
            if c == "nrrange":
                a = self.r.randint(1, 4)
                return Lit(text="NR == %d" % a), Lit(text="NR == %d" % (a + self.r.randint(1, 3)))
            x, y = self.r.sample(["a", "b", "x", "h", "1"], 2)
            return Lit(text="/^%s/" % x), Lit(text="/^%s/" % y)
        finally:
            self.in_pattern = False

    def function(self, i):
        self.context = "function"
        nargs = self.r.randint(1, 2)
        params = ["p", "q"][:nargs] + ["t"]    # t: a local, passed by no caller
        f = Function(name="f%d" % i, params=params, nargs=nargs, body=None, ret=None)
        body = Block(stmts=[Simple(lhs=Lit(text="t"), op="=", rhs=Bin(op="%", a=Bin(op="+", a=Lit(text="p"),
                                                                                    b=self.num(2)), b=Lit(text="1000")))])
        body.stmts.append(self.stmt(2))
        f.body = body
        f.ret = Bin(op="%", a=Bin(op="+", a=Lit(text="t"), b=Lit(text=params[nargs - 1])), b=Lit(text="1000"))
        return f

    def program(self):
        items = []
        for i in range(self.r.randint(0, 2)):
            f = self.function(i)
            self.functions.append(f)
            items.append(f)
        kinds = ["main", "main", "main", "begin", "end", "plain"]
        if self.full:
            kinds += ["initial", "final", "group"]
        for _ in range(self.r.randint(1, 5)):
            k = self.pick(kinds)
            self.context = k if k in ("begin", "end", "initial", "final") else "main"
            if k == "begin":
                items.append(Item(keyword="BEGIN", p1=None, p2=None, action=self.block(0)))
            elif k == "end":
                items.append(Item(keyword="END", p1=None, p2=None, action=self.block(0)))
            elif k == "initial":
                items.append(Item(keyword="INITIAL", p1=None, p2=None, action=self.block(0)))
            elif k == "final":
                items.append(Item(keyword="FINAL", p1=None, p2=None, action=self.block(0)))
            elif k == "group":
                for _ in range(self.r.randint(1, 3)):
                    items.append(Item(keyword="GROUP ", p1=Lit(text="/%s/" % self.pick(REGEXES)), p2=None,
                                      action=self.block(0) if self.chance(0.7) else None))
                items.append(Item(keyword=None, p1=None, p2=None,
                                  action=Block(stmts=[Print(items=[Lit(text="NG")])])))
            elif k == "plain":
                p1, p2 = self.pattern()
                if p2 is not None:
                    self.context = "range"
                items.append(Item(keyword=None, p1=p1, p2=p2, action=None if self.chance(0.3) else self.block(0)))
            else:
                p1, p2 = (None, None) if self.chance(0.4) else self.pattern()
                if p2 is not None:
                    self.context = "range"
                items.append(Item(keyword=None, p1=p1, p2=p2, action=self.block(0)))
        if all(isinstance(i, Function) for i in items):
            items.append(Item(keyword="END", p1=None, p2=None, action=Block(stmts=[Print(items=[Lit(text="NR")])])))
        return Program(items=items)


def generate(seed, full, avoid=()):
    """(program tree, input text, extra command-line words)."""
    g = Generator(seed, full, avoid)
    g.colon_fs = g.chance(0.15)
    prog = g.program()
    text = g.input_text()
    args = ["-F:"] if g.colon_fs else []
    if g.chance(0.2):
        # A -v assignment to a variable the Utility does not use is an error
        # in the dialect: only names that occur in the program.
        text_ov = prog.render("ov")
        used = [v for v in NUM_VARS + STR_VARS if re.search(r"\b%s\b" % v, text_ov)]
        if used:
            v = g.pick(used)
            # The value ends at its first blank, and a value that names a variable
            # copies that variable: single words that name none.
            args += ["-v", "%s=%s" % (v, g.pick(["7", "-3", "12"] if v in NUM_VARS else ["ab", "hello", "Xyz"]))]
    return prog, text, args
