// A small PostScript evaluator for the colour resource tests.
#include "ps_eval.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace pseval {

namespace {

constexpr int kMaxCallDepth = 64;

// Characters that end a bare word. They are not consumed with it, so in "1/Name" the slash starts
// the next token.
bool IsDelimiter(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')' || c == '<' ||
           c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '%';
}

// The executable flag separates dup, which Execute runs as an operator, from /dup, which it pushes
// as data.
Object NameObject(const std::string &name, bool executable)
{
    Object o;
    o.type = Type::Name;
    o.text = name;
    o.executable = executable;
    return o;
}

// Scans program text into objects; procedures become executable arrays.
class Scanner {
public:
    // Holds references, so the text and the interpreter must outlive the scanner. The interpreter
    // is used just to record errors.
    Scanner(const std::string &text, Interpreter &ps) : t_(text), ps_(ps) {}

    // Reads objects until the end (closing == 0) or the matching '}'.
    bool Read(Array *out, char closing)
    {
        // A { sends ReadOne back into this function with '}' as the closing character, so nesting
        // follows the C++ call stack. For "{ 1 { 2 } if }" the outer array receives three objects:
        // the number, the inner procedure and the name if.
        while (true) {
            SkipSpace();
            if (p_ >= t_.size()) {
                if (closing)
                    return ps_.Fail("procedure not closed");
                return true;
            }
            const char c = t_[p_];
            if (c == '}') {
                if (!closing)
                    return ps_.Fail("stray }");
                p_++;
                return true;
            }
            Object o;
            if (!ReadOne(&o))
                return false;
            out->push_back(o);
        }
    }

private:
    void SkipSpace()
    {
        while (p_ < t_.size()) {
            if (std::isspace(static_cast<unsigned char>(t_[p_]))) {
                p_++;
            } else if (t_[p_] == '%') {
                while (p_ < t_.size() && t_[p_] != '\n')
                    p_++;
            } else {
                break;
            }
        }
    }

    // Reads one token starting at p_, which must be inside the text and on neither white space nor
    // }; Read sees to both. On success p_ is just past the token.
    bool ReadOne(Object *o)
    {
        const char c = t_[p_];
        if (c == '{') {
            p_++;
            o->type = Type::Array;
            o->executable = true;
            o->array = std::make_shared<Array>();
            return Read(o->array.get(), '}');
        }
        if (c == '(')
            return ReadString(o);
        // The two-character tokens come before the single <, since ReadHex would reject the second
        // < as a bad digit.
        if (c == '<' && p_ + 1 < t_.size() && t_[p_ + 1] == '<') {
            p_ += 2;
            *o = NameObject("<<", true);
            return true;
        }
        if (c == '>' && p_ + 1 < t_.size() && t_[p_ + 1] == '>') {
            p_ += 2;
            *o = NameObject(">>", true);
            return true;
        }
        if (c == '<')
            return ReadHex(o);
        // Brackets become executable names, so arrays and dictionaries are put together when the
        // program runs, while procedures are already built during scanning.
        if (c == '[' || c == ']') {
            p_++;
            *o = NameObject(std::string(1, c), true);
            return true;
        }
        // ReadString and ReadHex consume their own closing characters, so one met here has no
        // opener.
        if (c == ')' || c == '>')
            return ps_.Fail(std::string("stray ") + c);
        bool literal = false;
        if (c == '/') {
            literal = true;
            p_++;
        }
        const size_t start = p_;
        while (p_ < t_.size() && !IsDelimiter(t_[p_]))
            p_++;
        const std::string word = t_.substr(start, p_ - start);
        // A word after a slash skips the number test: /1 is a name, 1 is an integer.
        if (!literal && ParseNumber(word, o))
            return true;
        if (word.empty() && !literal)
            return ps_.Fail("empty token");
        *o = NameObject(word, !literal);
        return true;
    }

    // A point or an e selects the real type, and the whole word must convert. "ge" contains an e,
    // but strtod stops at its first letter, so it stays a name; "5.0" is real and will be refused
    // where an operator wants an integer.
    static bool ParseNumber(const std::string &w, Object *o)
    {
        if (w.empty())
            return false;
        char *end = nullptr;
        const bool integer = w.find_first_of(".eE") == std::string::npos;
        if (integer) {
            const long long v = std::strtoll(w.c_str(), &end, 10);
            if (*end)
                return false;
            *o = Number(double(v), true);
            return true;
        }
        const double v = std::strtod(w.c_str(), &end);
        if (*end)
            return false;
        *o = Number(v, false);
        return true;
    }

    // Collects a parenthesised string with its escapes resolved. Nested parentheses are kept as
    // text and tracked by depth: (a(b)c) gives a(b)c.
    bool ReadString(Object *o)
    {
        p_++;
        std::string s;
        int depth = 1;
        while (p_ < t_.size()) {
            const char c = t_[p_++];
            if (c == '\\') {
                if (p_ >= t_.size())
                    break;
                const char e = t_[p_++];
                switch (e) {
                case 'n': s += '\n'; break;
                case 'r': s += '\r'; break;
                case 't': s += '\t'; break;
                case 'b': s += '\b'; break;
                case 'f': s += '\f'; break;
                // A backslash at the end of a line joins the lines; neither character is kept.
                case '\n': break;
                default:
                    if (e >= '0' && e <= '7') {
                        // One to three octal digits form a byte. For \053 v goes 0, 5, 43, which
                        // is '+'. The mask reduces values above 255, such as \777, to their low
                        // eight bits.
                        int v = e - '0';
                        for (int k = 0; k < 2 && p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '7'; k++)
                            v = v * 8 + (t_[p_++] - '0');
                        s += char(v & 0xFF);
                    } else {
                        s += e;
                    }
                }
                continue;
            }
            if (c == '(')
                depth++;
            if (c == ')' && --depth == 0) {
                o->type = Type::String;
                o->text = s;
                return true;
            }
            s += c;
        }
        return ps_.Fail("string not closed");
    }

    bool ReadHex(Object *o)
    {
        p_++;
        std::string s;
        // The high digit waiting for its partner, or -1 when none is; white space may come between
        // the two. "<4 1 4>" gives the bytes 0x41 and 0x40.
        int nibble = -1;
        while (p_ < t_.size() && t_[p_] != '>') {
            const char c = t_[p_++];
            if (std::isspace(static_cast<unsigned char>(c)))
                continue;
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return ps_.Fail("bad hex digit");
            const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                       : std::toupper(c) - 'A' + 10;
            if (nibble < 0) {
                nibble = v;
            } else {
                s += char(nibble * 16 + v);
                nibble = -1;
            }
        }
        if (p_ >= t_.size())
            return ps_.Fail("hex string not closed");
        p_++;
        if (nibble >= 0)
            s += char(nibble * 16);  // an odd digit count pads with 0, as a RIP does
        o->type = Type::String;
        o->text = s;
        return true;
    }

    const std::string &t_;
    Interpreter &ps_;
    size_t p_ = 0;
};

} // namespace

// Integers and reals both live in a double; just the type tag tells them apart, and operators such
// as index and get test that tag.
Object Number(double v, bool integer)
{
    Object o;
    o.type = integer ? Type::Integer : Type::Real;
    o.number = v;
    return o;
}

// Keeps the first message. The innermost failure is reported first, so callers may add a broader
// message on the way out without hiding the cause. The false result lets them write "return
// Fail(...)".
bool Interpreter::Fail(const std::string &message)
{
    if (error_.empty())
        error_ = message;
    return false;
}

// An empty stack yields a default object and no error, so operators test the depth with Need
// beforehand.
Object Interpreter::Pop()
{
    if (stack_.empty())
        return Object{};
    Object o = stack_.back();
    stack_.pop_back();
    return o;
}

// Returns null when the category or key is unknown, and also when the resource is something other
// than a dictionary, such as a colour space array. The pointer refers to the stored instance, so
// defining the same key again may invalidate it.
const Dictionary *Interpreter::Resource(const std::string &category, const std::string &key) const
{
    auto c = resources_.find(category);
    if (c == resources_.end())
        return nullptr;
    auto k = c->second.find(key);
    if (k == c->second.end() || k->second.type != Type::Dictionary)
        return nullptr;
    return k->second.dict.get();
}

// The whole text is scanned before anything runs, so a syntax error leaves the stack and the
// resources as they were. A failure during execution keeps the effects of the objects already run.
bool Interpreter::Run(const std::string &program)
{
    Array objects;
    Scanner scanner(program, *this);
    if (!scanner.Read(&objects, 0))
        return false;
    for (const Object &o : objects)
        if (!Execute(o))
            return false;
    return true;
}

// Runs a procedure on top of whatever the stack holds and returns what it leaves above the old
// height. Called with 0.5, "{ 2 exp }" gives the single result 0.25. On success the stack is back
// at its old height, and results is not touched until the procedure has finished.
bool Interpreter::Call(const Object &procedure, const std::vector<Object> &args,
                       std::vector<double> *results)
{
    const size_t base = stack_.size();
    for (const Object &a : args)
        stack_.push_back(a);
    if (!procedure.IsProcedure())
        return Fail("not a procedure");
    if (!ExecuteProcedure(procedure))
        return false;
    // Below the old height, the procedure has eaten values that belong to the caller.
    if (stack_.size() < base)
        return Fail("procedure consumed more than its arguments");
    results->clear();
    for (size_t i = base; i < stack_.size(); i++) {
        if (!stack_[i].IsNumber())
            return Fail("procedure left a non-number");
        results->push_back(stack_[i].number);
    }
    stack_.resize(base);
    return true;
}

// A procedure met here is pushed and not run; it runs once if, ifelse or Call hands it to
// ExecuteProcedure.
bool Interpreter::Execute(const Object &o)
{
    if (o.type == Type::Name && o.executable)
        return Operator(o.text);
    stack_.push_back(o);  // numbers, strings, literal names, procedures
    return true;
}

// Dereferences the array without a test, so callers check IsProcedure first. The depth counter
// also covers if and ifelse bodies, since they come through here as well.
bool Interpreter::ExecuteProcedure(const Object &procedure)
{
    if (++depth_ > kMaxCallDepth)
        return Fail("calls nested too deeply");
    for (const Object &o : *procedure.array)
        if (!Execute(o)) {
            depth_--;
            return false;
        }
    depth_--;
    return true;
}

// Tests the depth without popping, so the operands are still in place when it fails.
bool Interpreter::Need(size_t n, const char *op)
{
    if (stack_.size() < n)
        return Fail(std::string("stackunderflow in ") + op);
    return true;
}

// The integer test looks at the type tag and not at the value: 2 is accepted where 2.0 is refused.
bool Interpreter::PopNumber(double *v, bool wantInteger)
{
    if (stack_.empty())
        return Fail("stackunderflow");
    const Object o = Pop();
    if (!o.IsNumber())
        return Fail("typecheck: number expected");
    if (wantInteger && o.type != Type::Integer)
        return Fail("typecheck: integer expected");
    *v = o.number;
    return true;
}

// Picks the operator by comparing names in turn. Branches return on their own, so reaching the end
// means the name is undefined.
bool Interpreter::Operator(const std::string &name)
{
    // Shared body of the arithmetic operators. The right operand is on top and is popped first, so
    // "7 2 sub" calls f(7, 2). The result is an integer when both operands are and the operator
    // allows it; div and exp pass false and give reals.
    auto binary = [&](auto f, bool keepsInteger) {
        if (!Need(2, name.c_str()))
            return false;
        const Object b = Pop(), a = Pop();
        if (!a.IsNumber() || !b.IsNumber())
            return Fail("typecheck in " + name);
        const bool integer = keepsInteger && a.type == Type::Integer && b.type == Type::Integer;
        stack_.push_back(Number(f(a.number, b.number), integer));
        return true;
    };
    // The truth value is stored as 1 or 0 in number, where if and ifelse look for it.
    auto compare = [&](auto f) {
        if (!Need(2, name.c_str()))
            return false;
        const Object b = Pop(), a = Pop();
        if (!a.IsNumber() || !b.IsNumber())
            return Fail("typecheck in " + name);
        Object r;
        r.type = Type::Boolean;
        r.number = f(a.number, b.number) ? 1 : 0;
        stack_.push_back(r);
        return true;
    };

    if (name == "pop") {
        if (!Need(1, "pop"))
            return false;
        stack_.pop_back();
        return true;
    }
    if (name == "exch") {
        if (!Need(2, "exch"))
            return false;
        std::swap(stack_[stack_.size() - 1], stack_[stack_.size() - 2]);
        return true;
    }
    if (name == "dup") {
        if (!Need(1, "dup"))
            return false;
        stack_.push_back(stack_.back());
        return true;
    }
    if (name == "index") {
        double n;
        if (!PopNumber(&n, true))
            return false;
        // The count has already been popped, so the size covers the remaining objects alone. In "a
        // b c 2 index" it is 3, and position 3-1-2 = 0 is a.
        if (n < 0 || size_t(n) >= stack_.size())
            return Fail("rangecheck in index");
        stack_.push_back(stack_[stack_.size() - 1 - size_t(n)]);
        return true;
    }
    if (name == "roll") {
        double j, n;
        // The shift is on top of the stack and the group size below it.
        if (!PopNumber(&j, true) || !PopNumber(&n, true))
            return false;
        if (n < 0 || size_t(n) > stack_.size())
            return Fail("rangecheck in roll");
        const long count = long(n);
        // An empty group has nothing to move and would make the modulo below divide by zero.
        if (count == 0)
            return true;
        // Brings the shift into 0..count-1. "a b c 3 1 roll" has shift 1 and gives c a b; with -1
        // the shift becomes 2 and the result is b c a.
        long shift = long(j) % count;
        if (shift < 0)
            shift += count;
        std::rotate(stack_.end() - count, stack_.end() - shift, stack_.end());
        return true;
    }
    if (name == "add")
        return binary([](double a, double b) { return a + b; }, true);
    if (name == "sub")
        return binary([](double a, double b) { return a - b; }, true);
    if (name == "mul")
        return binary([](double a, double b) { return a * b; }, true);
    if (name == "div") {
        // Looks at the divisor before binary pops it. On underflow Need has recorded the error,
        // and binary then fails on the same test.
        if (Need(2, "div") && stack_.back().IsNumber() && stack_.back().number == 0)
            return Fail("undefinedresult in div");
        return binary([](double a, double b) { return a / b; }, false);
    }
    if (name == "exp") {
        if (!Need(2, "exp"))
            return false;
        // Peeks at the operands and leaves them for binary. A negative base with a fractional
        // exponent has no real power, so it is an error here instead of a NaN result.
        const double e = stack_.back().number, b = stack_[stack_.size() - 2].number;
        if (b < 0 && e != std::floor(e))
            return Fail("undefinedresult in exp");
        return binary([](double a, double x) { return std::pow(a, x); }, false);
    }
    if (name == "floor" || name == "ceiling" || name == "cvi") {
        if (!Need(1, name.c_str()))
            return false;
        Object o = Pop();
        if (!o.IsNumber())
            return Fail("typecheck in " + name);
        if (name == "floor")
            o.number = std::floor(o.number);
        else if (name == "ceiling")
            o.number = std::ceil(o.number);
        else {
            // Truncates towards zero, so -2.7 becomes -2 where floor gives -3. Floor and ceiling
            // keep the operand's type; cvi alone turns a real into an integer that get and index
            // accept.
            o.number = std::trunc(o.number);
            o.type = Type::Integer;
        }
        stack_.push_back(o);
        return true;
    }
    if (name == "lt")
        return compare([](double a, double b) { return a < b; });
    if (name == "gt")
        return compare([](double a, double b) { return a > b; });
    if (name == "le")
        return compare([](double a, double b) { return a <= b; });
    if (name == "ge")
        return compare([](double a, double b) { return a >= b; });
    if (name == "if" || name == "ifelse") {
        const bool twoWay = name == "ifelse";
        if (!Need(twoWay ? 3 : 2, name.c_str()))
            return false;
        // Operands come off in reverse order: the else procedure, the then procedure, the
        // condition.
        const Object elseProc = twoWay ? Pop() : Object{};
        const Object thenProc = Pop();
        const Object condition = Pop();
        if (condition.type != Type::Boolean || !thenProc.IsProcedure() ||
            (twoWay && !elseProc.IsProcedure()))
            return Fail("typecheck in " + name);
        if (condition.number != 0)
            return ExecuteProcedure(thenProc);
        // An if with a false condition leaves nothing behind and succeeds.
        return twoWay ? ExecuteProcedure(elseProc) : true;
    }
    if (name == "get") {
        double index;
        if (!PopNumber(&index, true) || !Need(1, "get"))
            return false;
        const Object container = Pop();
        if (container.type == Type::Array) {
            if (index < 0 || size_t(index) >= container.array->size())
                return Fail("rangecheck in get");
            stack_.push_back((*container.array)[size_t(index)]);
            return true;
        }
        if (container.type == Type::String) {
            if (index < 0 || size_t(index) >= container.text.size())
                return Fail("rangecheck in get");
            // Read as unsigned, so "<FF> 0 get" gives 255 and not -1.
            stack_.push_back(Number(static_cast<unsigned char>(container.text[size_t(index)]), true));
            return true;
        }
        return Fail("typecheck in get");
    }
    if (name == "length") {
        if (!Need(1, "length"))
            return false;
        const Object o = Pop();
        if (o.type == Type::Array)
            stack_.push_back(Number(double(o.array->size()), true));
        else if (o.type == Type::String)
            stack_.push_back(Number(double(o.text.size()), true));
        else
            return Fail("typecheck in length");
        return true;
    }
    // Checks the operand and leaves it in place. Operators are looked up by name each time they
    // run and no operator here can redefine one, so there is nothing to bind.
    if (name == "bind") {
        if (!Need(1, "bind") || !stack_.back().IsProcedure())
            return Fail("typecheck in bind");
        return true;
    }
    if (name == "[" || name == "<<") {
        // The mark remembers which token opened it, so that ] cannot close a <<.
        Object mark;
        mark.type = Type::Mark;
        mark.text = name;
        stack_.push_back(mark);
        return true;
    }
    if (name == "]" || name == ">>") {
        const std::string open = name == "]" ? "[" : "<<";
        // Walks down to the nearest mark. Afterwards m is the index just above it, and the
        // elements are m up to the top: for "[ 1 2 ]" on an empty stack the mark is at 0 and m is
        // 1.
        size_t m = stack_.size();
        while (m > 0 && stack_[m - 1].type != Type::Mark)
            m--;
        if (m == 0 || stack_[m - 1].text != open)
            return Fail("unmatchedmark in " + name);
        Object o;
        if (name == "]") {
            o.type = Type::Array;
            o.array = std::make_shared<Array>(stack_.begin() + long(m), stack_.end());
        } else {
            if ((stack_.size() - m) % 2)
                return Fail("rangecheck in >>: odd count");
            o.type = Type::Dictionary;
            o.dict = std::make_shared<Dictionary>();
            // Key and value alternate. Keys are compared by text alone, so /A and (A) are the same
            // entry, and a later duplicate replaces the earlier one.
            for (size_t i = m; i < stack_.size(); i += 2) {
                const Object &key = stack_[i];
                if (key.type != Type::Name && key.type != Type::String)
                    return Fail("typecheck: dictionary key");
                (*o.dict)[key.text] = stack_[i + 1];
            }
        }
        // Removes the elements and the mark below them. This has to follow the copy into the new
        // object.
        stack_.resize(m - 1);
        stack_.push_back(o);
        return true;
    }
    // Expects key, instance and category, with the category on top. The instance goes back on the
    // stack as the result, and an earlier one under the same key is replaced.
    if (name == "defineresource") {
        if (!Need(3, "defineresource"))
            return false;
        const Object category = Pop(), instance = Pop(), key = Pop();
        if (category.type != Type::Name || key.type != Type::Name)
            return Fail("typecheck in defineresource");
        resources_[category.text][key.text] = instance;
        stack_.push_back(instance);
        return true;
    }
    return Fail("undefined: " + name);
}

// --- Colour ------------------------------------------------------------------

namespace {

const Object *Find(const Dictionary &d, const std::string &key)
{
    auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}

// A numeric array of exactly n entries, or `fallback` when absent.
bool Numbers(Interpreter &ps, const Dictionary &d, const std::string &key, size_t n,
             const std::vector<double> &fallback, std::vector<double> *out)
{
    const Object *o = Find(d, key);
    if (!o) {
        *out = fallback;
        return true;
    }
    // A present entry must have exactly n elements; the fallback is taken as it is.
    if (o->type != Type::Array || o->array->size() != n)
        return ps.Fail(key + ": array of " + std::to_string(n) + " numbers expected");
    out->clear();
    for (const Object &e : *o->array) {
        if (!e.IsNumber())
            return ps.Fail(key + ": number expected");
        out->push_back(e.number);
    }
    return true;
}

// Applies procedure k of the array `key` (or the identity) to v.
bool ApplyProcs(Interpreter &ps, const Dictionary &d, const std::string &key,
                std::vector<double> *values)
{
    const Object *o = Find(d, key);
    if (!o)
        return true;
    // The executable flag tells a lone procedure { } from an array [ {} {} {} ] of them. The lone
    // one is applied to the first value.
    if (o->type == Type::Array && o->executable) {
        // A single procedure (DecodeA).
        std::vector<double> r;
        if (!ps.Call(*o, {Number((*values)[0])}, &r) || r.size() != 1)
            return ps.Fail(key + ": procedure must leave one number");
        (*values)[0] = r[0];
        return true;
    }
    if (o->type != Type::Array || o->array->size() != values->size())
        return ps.Fail(key + ": wrong number of procedures");
    for (size_t k = 0; k < values->size(); k++) {
        std::vector<double> r;
        // Call has already recorded its own message if it failed, and Fail keeps that one; the
        // text below shows up when the result count is wrong.
        if (!ps.Call((*o->array)[k], {Number((*values)[k])}, &r) || r.size() != 1)
            return ps.Fail(key + ": procedure must leave one number");
        (*values)[k] = r[0];
    }
    return true;
}

// The range holds low and high pairs, so component 1 uses range[2] and range[3]. It must have two
// entries per value, with low not above high, as std::clamp requires.
void Clamp(std::vector<double> *v, const std::vector<double> &range)
{
    for (size_t k = 0; k < v->size(); k++)
        (*v)[k] = std::clamp((*v)[k], range[2 * k], range[2 * k + 1]);
}

// out_j = sum over i of m[3 i + j] in_i (PostScript's column order).
std::vector<double> Multiply(const std::vector<double> &m, const std::vector<double> &in)
{
    std::vector<double> out(3, 0.0);
    // The first three matrix entries are the image of the first input: for (1, 0, 0) the result is
    // m[0], m[1], m[2].
    for (size_t i = 0; i < in.size(); i++)
        for (size_t j = 0; j < 3; j++)
            out[j] += m[3 * i + j] * in[i];
    return out;
}

const std::vector<double> kUnitRange3 = {0, 1, 0, 1, 0, 1};
const std::vector<double> kIdentity3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A sampled table: dims, and each node's bytes through `at`.
struct Table {
    std::vector<int> points;
    int outputs = 0;
    // Points into the strings of the PostScript object and copies nothing, so the table object has
    // to outlive this structure.
    std::vector<const std::string *> strings;  // one per outer (3 in) or outer x second (4 in)
    int perString = 0;

    // Finds one output byte of a node; the last index varies fastest inside a string. With
    // dimensions 3 4 5 and 3 outputs, node (1, 2, 3) and k = 1 give string 1 and offset
    // (2*5+3)*3+1 = 40. With dimensions 2 3 4 5, node (1, 2, 3, 4) is in string 1*3+2 = 5 at
    // offset (3*5+4)*3+k = 57+k.
    int Byte(const std::vector<int> &idx, int k) const
    {
        size_t s;
        long offset;
        if (points.size() == 3) {
            s = size_t(idx[0]);
            offset = (long(idx[1]) * points[2] + idx[2]) * outputs + k;
        } else {
            s = size_t(idx[0]) * size_t(points[1]) + size_t(idx[1]);
            offset = (long(idx[2]) * points[3] + idx[3]) * outputs + k;
        }
        return static_cast<unsigned char>((*strings[s])[size_t(offset)]);
    }

    // Multilinear interpolation at positions u (0..1 each); bytes 0..255.
    std::vector<double> Lookup(const std::vector<double> &u) const
    {
        const size_t n = points.size();
        std::vector<int> lo(n);
        std::vector<double> f(n);
        for (size_t d = 0; d < n; d++) {
            const double x = std::clamp(u[d], 0.0, 1.0) * (points[d] - 1);
            // The cap keeps lo+1 inside the grid at the upper edge. With 5 points, u = 0.3 gives x
            // = 1.2, lo = 1 and f = 0.2; u = 1 gives x = 4, lo = 3 and f = 1. This needs at least
            // 2 points per axis, which ReadTable enforces.
            lo[d] = std::min(int(std::floor(x)), points[d] - 2);
            f[d] = x - lo[d];
        }
        std::vector<double> out(size_t(outputs), 0.0);
        // Visits the 2^n corners of the cell, 8 or 16 of them. Bit d of corner chooses the upper
        // neighbour on axis d, and the weight is the product of the matching fractions, so the
        // weights add up to 1.
        for (unsigned corner = 0; corner < (1u << n); corner++) {
            double w = 1;
            std::vector<int> idx(n);
            for (size_t d = 0; d < n; d++) {
                const bool up = (corner >> d) & 1u;
                idx[d] = lo[d] + (up ? 1 : 0);
                w *= up ? f[d] : 1 - f[d];
            }
            // At an exact node one corner has weight 1 and the rest drop out, so the stored bytes
            // come back unchanged.
            if (w == 0)
                continue;
            for (int k = 0; k < outputs; k++)
                out[size_t(k)] += w * Byte(idx, k);
        }
        return out;
    }
};

// Reads [m1 .. mn strings ...] with n inputs and `outputs` bytes per node.
bool ReadTable(Interpreter &ps, const Object &o, size_t inputs, int outputs, Table *t)
{
    // Appends to points and strings, so t must be a fresh Table. Entries after the string data are
    // left to the caller, which is how RenderWithCRD can pass its longer array.
    if (o.type != Type::Array || o.array->size() < inputs + 1)
        return ps.Fail("table array too short");
    const Array &a = *o.array;
    t->outputs = outputs;
    for (size_t d = 0; d < inputs; d++) {
        // Interpolation needs two neighbours on an axis.
        if (a[d].type != Type::Integer || a[d].number < 2)
            return ps.Fail("table dimension must be an integer of 2 or more");
        t->points.push_back(int(a[d].number));
    }
    const Object &data = a[inputs];
    if (data.type != Type::Array || long(data.array->size()) != t->points[0])
        return ps.Fail("table needs one entry per first input");
    t->perString = outputs * t->points[inputs - 1] * t->points[inputs - 2];
    if (inputs == 3)
        t->perString = outputs * t->points[1] * t->points[2];
    else
        t->perString = outputs * t->points[2] * t->points[3];
    for (const Object &e : *data.array) {
        if (inputs == 3) {
            if (e.type != Type::String || long(e.text.size()) != t->perString)
                return ps.Fail("table string of the wrong length");
            t->strings.push_back(&e.text);
        } else {
            // With four inputs the strings of all outer groups are laid end to end, in the order
            // Byte computes its string index.
            if (e.type != Type::Array || long(e.array->size()) != t->points[1])
                return ps.Fail("table needs one string per second input");
            for (const Object &s : *e.array) {
                if (s.type != Type::String || long(s.text.size()) != t->perString)
                    return ps.Fail("table string of the wrong length");
                t->strings.push_back(&s.text);
            }
        }
    }
    return true;
}

// Splits a colour space array into its family name and dictionary. The dictionary pointer refers
// into csa, so it is good only while csa is alive.
bool DictOf(Interpreter &ps, const Object &csa, std::string *family, const Dictionary **dict)
{
    if (csa.type != Type::Array || csa.array->size() != 2 || (*csa.array)[0].type != Type::Name ||
        (*csa.array)[1].type != Type::Dictionary)
        return ps.Fail("colour space array [ /Family << >> ] expected");
    *family = (*csa.array)[0].text;
    *dict = (*csa.array)[1].dict.get();
    return true;
}

// The LMN stage shared by every CIE-based family: RangeLMN, DecodeLMN,
// MatrixLMN.
bool LmnToXYZ(Interpreter &ps, const Dictionary &d, std::vector<double> lmn, tnwXYZ *out)
{
    std::vector<double> range, matrix;
    if (!Numbers(ps, d, "RangeLMN", 6, kUnitRange3, &range))
        return false;
    // Clamping precedes decoding, so the procedures see values inside the range.
    Clamp(&lmn, range);
    if (!ApplyProcs(ps, d, "DecodeLMN", &lmn))
        return false;
    if (!Numbers(ps, d, "MatrixLMN", 9, kIdentity3, &matrix))
        return false;
    const std::vector<double> xyz = Multiply(matrix, lmn);
    *out = {xyz[0], xyz[1], xyz[2]};
    return true;
}

// The ABC stage: clamp, decode and multiply, with the product passed to the LMN stage. The DEF and
// DEFG families also end here once their table has been looked up.
bool AbcToXYZ(Interpreter &ps, const Dictionary &d, std::vector<double> abc, tnwXYZ *out)
{
    std::vector<double> range, matrix;
    if (!Numbers(ps, d, "RangeABC", 6, kUnitRange3, &range))
        return false;
    Clamp(&abc, range);
    if (!ApplyProcs(ps, d, "DecodeABC", &abc))
        return false;
    if (!Numbers(ps, d, "MatrixABC", 9, kIdentity3, &matrix))
        return false;
    return LmnToXYZ(ps, d, Multiply(matrix, abc), out);
}

} // namespace

// Converts one colour to XYZ. CIEBasedA spreads its component straight to LMN, CIEBasedABC starts
// at the ABC stage, and the DEF and DEFG families first go through their sampled table to get ABC.
// All of them finish in LmnToXYZ; errors are recorded in ps.
bool ColorFromCSA(Interpreter &ps, const Object &csa, const std::vector<double> &input, tnwXYZ *out)
{
    std::string family;
    const Dictionary *d;
    if (!DictOf(ps, csa, &family, &d))
        return false;
    if (family == "CIEBasedA") {
        if (input.size() != 1)
            return ps.Fail("CIEBasedA takes one component");
        std::vector<double> range, matrix;
        std::vector<double> a = input;
        if (!Numbers(ps, *d, "RangeA", 2, {0, 1}, &range))
            return false;
        Clamp(&a, range);
        if (!ApplyProcs(ps, *d, "DecodeA", &a))
            return false;
        // The default matrix copies the single decoded component to L, M and N alike.
        if (!Numbers(ps, *d, "MatrixA", 3, {1, 1, 1}, &matrix))
            return false;
        return LmnToXYZ(ps, *d, {a[0] * matrix[0], a[0] * matrix[1], a[0] * matrix[2]}, out);
    }
    if (family == "CIEBasedABC") {
        if (input.size() != 3)
            return ps.Fail("CIEBasedABC takes three components");
        return AbcToXYZ(ps, *d, input, out);
    }
    if (family == "CIEBasedDEF" || family == "CIEBasedDEFG") {
        const size_t n = family == "CIEBasedDEF" ? 3 : 4;
        if (input.size() != n)
            return ps.Fail(family + " takes " + std::to_string(n) + " components");
        const std::vector<double> unit(2 * n, 0.0);
        std::vector<double> defaultRange;
        for (size_t k = 0; k < n; k++) {
            defaultRange.push_back(0);
            defaultRange.push_back(1);
        }
        std::vector<double> range, hij, rangeAbc;
        std::vector<double> v = input;
        if (!Numbers(ps, *d, n == 3 ? "RangeDEF" : "RangeDEFG", 2 * n, defaultRange, &range))
            return false;
        Clamp(&v, range);
        if (!ApplyProcs(ps, *d, n == 3 ? "DecodeDEF" : "DecodeDEFG", &v))
            return false;
        if (!Numbers(ps, *d, n == 3 ? "RangeHIJ" : "RangeHIJK", 2 * n, defaultRange, &hij))
            return false;
        // Decoded values are limited to the range that the table's axes span, which keeps the
        // positions computed below within 0..1.
        Clamp(&v, hij);
        const Object *tableObject = Find(*d, "Table");
        if (!tableObject)
            return ps.Fail(family + " without a Table");
        Table table;
        if (!ReadTable(ps, *tableObject, n, 3, &table))
            return false;
        std::vector<double> u(n);
        // Maps the range linearly to 0..1: with a range of 0 to 100, a value of 25 lands at 0.25.
        for (size_t k = 0; k < n; k++)
            u[k] = (v[k] - hij[2 * k]) / (hij[2 * k + 1] - hij[2 * k]);
        const std::vector<double> bytes = table.Lookup(u);
        if (!Numbers(ps, *d, "RangeABC", 6, kUnitRange3, &rangeAbc))
            return false;
        std::vector<double> abc(3);
        // Byte 0 stands for the low end of the range and 255 for the high end. With a range of 0
        // to 100, an interpolated 51 gives 51/255*100 = 20. The interpolated values are not
        // rounded first.
        for (size_t k = 0; k < 3; k++)
            abc[k] = rangeAbc[2 * k] + bytes[k] / 255.0 * (rangeAbc[2 * k + 1] - rangeAbc[2 * k]);
        return AbcToXYZ(ps, *d, abc, out);
    }
    return ps.Fail("unsupported colour space family " + family);
}

bool CsaWhiteBlack(const Object &csa, tnwXYZ *white, tnwXYZ *black)
{
    // DictOf and Numbers need an interpreter to report errors to. Its message is lost with it, so
    // the caller learns just that the call failed; white and black are written only on success.
    Interpreter scratch;
    std::string family;
    const Dictionary *d;
    if (!DictOf(scratch, csa, &family, &d))
        return false;
    std::vector<double> w, b;
    if (!Numbers(scratch, *d, "WhitePoint", 3, {TNW_D50_X, TNW_D50_Y, TNW_D50_Z}, &w) ||
        !Numbers(scratch, *d, "BlackPoint", 3, {0, 0, 0}, &b))
        return false;
    *white = {w[0], w[1], w[2]};
    *black = {b[0], b[1], b[2]};
    return true;
}

// Takes an XYZ colour to device values: to PQR, through TransformPQR, back to XYZ, through the LMN
// and ABC encodings into the render table, and last through one transfer procedure per output.
// Errors are recorded in ps.
bool RenderWithCRD(Interpreter &ps, const Object &crd, const tnwXYZ &xyz, const tnwXYZ &sourceWhite,
                   const tnwXYZ &sourceBlack, std::vector<double> *device)
{
    if (crd.type != Type::Dictionary)
        return ps.Fail("a CRD is a dictionary");
    const Dictionary &d = *crd.dict;
    const Object *type = Find(d, "ColorRenderingType");
    if (!type || type->type != Type::Integer || type->number != 1)
        return ps.Fail("ColorRenderingType 1 expected");

    std::vector<double> white, black, pqrMatrix, pqrRange;
    if (!Numbers(ps, d, "WhitePoint", 3, {}, &white) ||
        !Numbers(ps, d, "BlackPoint", 3, {0, 0, 0}, &black) ||
        !Numbers(ps, d, "MatrixPQR", 9, kIdentity3, &pqrMatrix) ||
        !Numbers(ps, d, "RangePQR", 6, kUnitRange3, &pqrRange))
        return false;

    // The four points as [X Y Z P Q R] arrays, as TransformPQR receives them.
    auto point = [&](const std::vector<double> &x) {
        const std::vector<double> pqr = Multiply(pqrMatrix, x);
        Object o;
        o.type = Type::Array;
        o.array = std::make_shared<Array>();
        for (double v : x)
            o.array->push_back(Number(v));
        for (double v : pqr)
            o.array->push_back(Number(v));
        return o;
    };
    const Object ws = point({sourceWhite.X, sourceWhite.Y, sourceWhite.Z});
    const Object bs = point({sourceBlack.X, sourceBlack.Y, sourceBlack.Z});
    const Object wd = point(white);
    const Object bd = point(black);

    // The colour is moved to PQR and clamped before the adaptation procedures run; what they
    // return is not clamped again.
    std::vector<double> pqr = Multiply(pqrMatrix, {xyz.X, xyz.Y, xyz.Z});
    Clamp(&pqr, pqrRange);
    const Object *transform = Find(d, "TransformPQR");
    if (transform) {
        if (transform->type != Type::Array || transform->array->size() != 3)
            return ps.Fail("TransformPQR: three procedures expected");
        for (size_t k = 0; k < 3; k++) {
            std::vector<double> r;
            // The component is pushed last and so lies on top, above the four point arrays.
            // Procedure k handles component k, and without a TransformPQR entry the values pass
            // through unchanged.
            if (!ps.Call((*transform->array)[k], {ws, bs, wd, bd, Number(pqr[k])}, &r) ||
                r.size() != 1)
                return ps.Fail("TransformPQR procedure must leave one number");
            pqr[k] = r[0];
        }
    }
    // Back to XYZ through the inverse of MatrixPQR (PostScript column order).
    double m[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m[j][i] = pqrMatrix[size_t(3 * i + j)];  // pqr_j = sum_i m[j][i] xyz_i
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // The inverse divides by the determinant, so a matrix that is singular or nearly so is
    // refused.
    if (std::fabs(det) < 1e-12)
        return ps.Fail("MatrixPQR is singular");
    // The transposed cofactors over the determinant. Because m was filled transposed from the
    // PostScript order, this inverse is applied as an ordinary row-by-column product.
    const double inv[3][3] = {
        {(m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det,
         (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
        {(m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det,
         (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
        {(m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det,
         (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det},
    };
    std::vector<double> x2(3, 0.0);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            x2[size_t(i)] += inv[i][j] * pqr[size_t(j)];

    std::vector<double> lmnMatrix, lmnRange, abcMatrix, abcRange;
    if (!Numbers(ps, d, "MatrixLMN", 9, kIdentity3, &lmnMatrix) ||
        !Numbers(ps, d, "RangeLMN", 6, kUnitRange3, &lmnRange) ||
        !Numbers(ps, d, "MatrixABC", 9, kIdentity3, &abcMatrix) ||
        !Numbers(ps, d, "RangeABC", 6, kUnitRange3, &abcRange))
        return false;
    // Encoding multiplies first, then runs the procedures, then clamps. The decoding stages of a
    // colour space go the other way round: clamp, procedures, matrix.
    std::vector<double> lmn = Multiply(lmnMatrix, x2);
    if (!ApplyProcs(ps, d, "EncodeLMN", &lmn))
        return false;
    Clamp(&lmn, lmnRange);
    std::vector<double> abc = Multiply(abcMatrix, lmn);
    if (!ApplyProcs(ps, d, "EncodeABC", &abc))
        return false;
    Clamp(&abc, abcRange);

    const Object *render = Find(d, "RenderTable");
    // The five fixed entries are three dimensions, the string array and the output count.
    if (!render || render->type != Type::Array || render->array->size() < 5)
        return ps.Fail("RenderTable missing");
    const Array &r = *render->array;
    if (r[4].type != Type::Integer)
        return ps.Fail("RenderTable: output count expected");
    const int outputs = int(r[4].number);
    // One transfer procedure per output follows the fixed entries, so a table with 4 outputs has 9
    // entries.
    if (outputs < 1 || r.size() != size_t(5 + outputs))
        return ps.Fail("RenderTable: one transfer procedure per output expected");
    Table table;
    if (!ReadTable(ps, *render, 3, outputs, &table))
        return false;
    std::vector<double> u(3);
    // The same mapping to 0..1 as for a colour space table, here from RangeABC, to which abc was
    // just clamped.
    for (size_t k = 0; k < 3; k++)
        u[k] = (abc[k] - abcRange[2 * k]) / (abcRange[2 * k + 1] - abcRange[2 * k]);
    const std::vector<double> bytes = table.Lookup(u);
    device->clear();
    for (int k = 0; k < outputs; k++) {
        std::vector<double> out;
        // Bytes are scaled to 0..1 before the transfer procedure sees them. Results are appended
        // as they come, so a failure part way leaves device partly filled.
        if (!ps.Call(r[size_t(5 + k)], {Number(bytes[size_t(k)] / 255.0)}, &out) || out.size() != 1)
            return ps.Fail("transfer procedure must leave one number");
        device->push_back(out[0]);
    }
    return true;
}

}  // namespace pseval
