// Random well-typed model texts over bounded integers, booleans, arrays,
// constants and user functions, together with a small tree interpreter
// that gives them their meaning without the engine: the test compares the
// two on every program.
//
// The interpreter follows the calling convention of the language: the
// parameters and locals of a function are one set of cells per function,
// a non-void call leaves its result in cells of its call site, arguments
// that contain a call are run first, into cells of the call site, and the
// others are passed left to right.
#ifndef VESKAR_TESTS_COMPILER_RANDOM_PROGRAM_H
#define VESKAR_TESTS_COMPILER_RANDOM_PROGRAM_H

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace rprog {

struct Expr;
typedef std::unique_ptr<Expr> ExprPtr;

// A declared name.
struct Var {
    enum Scope { GLOBAL, PARAMETER, LOCAL, ITERATION, QUANTIFIED };
    std::string name;
    Scope scope = GLOBAL;
    bool isBool = false;
    bool isConst = false;
    bool isMeta = false;
    bool isRef = false;
    bool isCounter = false;   // a loop counter: read, never written by the program
    int32_t lo = 0;
    int32_t hi = 0;
    std::string typeText;     // "int", "int[a,b]" or "bool"; equal texts are equivalent types
    int size = 0;             // 0 for a scalar, else the number of cells
    std::vector<int32_t> dimLo;     // arrays: per dimension the lowest index and the count
    std::vector<int32_t> dimCount;
    std::string dimsText;           // "[3][T2]"
    int record = -1;                // a record of that type: one cell per field
    int function = -1;        // the owning function, -1 for globals
    std::vector<int32_t> init;     // globals: the initial cells
    ExprPtr initialiser;           // locals: may be null
    std::vector<ExprPtr> elements; // local arrays: the initialiser list, may be empty
};

struct Expr {
    enum Op {
        NUM, BOOLEAN, VAR, INDEX, NEG, NOT, BINARY, AND, OR, COND, ASSIGN,
        PRE_INC, PRE_DEC, POST_INC, POST_DEC, CALL, FORALL, EXISTS, SUM,
        ARRAY_EQ,   // a == b (sub 0) or a != b (sub 1) over two whole arrays or records
        DOT         // field sub of the record args[0]
    };
    Op op = NUM;
    int sub = 0;            // BINARY and ASSIGN: the operator
    int32_t value = 0;      // NUM, BOOLEAN
    int var = -1;           // VAR, INDEX, quantifiers (the bound name)
    int function = -1;      // CALL
    int site = -1;          // CALL: the call site
    bool isBool = false;    // the type: bool or int
    std::vector<ExprPtr> args;
};

struct Stmt {
    enum Op { EXPRESSION, ASSERT, IF, ITERATE, WHILE, FOR, DO, RETURN };
    Op op = EXPRESSION;
    ExprPtr e;              // the expression, condition or returned value
    ExprPtr init;           // FOR: the initial and step expressions
    ExprPtr step;
    std::vector<Stmt> body;
    std::vector<Stmt> otherwise;
    bool hasElse = false;
    int var = -1;           // ITERATE: the bound name
};

// A record type: scalar fields, declared by a typedef.
struct Record {
    std::string name;
    std::vector<std::string> fields;
    std::vector<bool> isBool;
    std::vector<int32_t> lo;
    std::vector<int32_t> hi;
    std::vector<std::string> typeText;
};

struct Function {
    std::string name;
    bool isVoid = false;
    bool returnsBool = false;
    int record = -1;            // returns a record of that type
    int32_t lo = 0;
    int32_t hi = 0;
    std::string returnText;
    std::vector<int> parameters;
    std::vector<int> locals;    // in declaration order
    std::vector<Stmt> body;
};

struct Program {
    std::vector<std::string> typedefs;   // declarations written first
    std::vector<Record> records;
    std::vector<Var> vars;
    std::vector<Function> functions;
    std::vector<ExprPtr> steps;   // top-level expressions, run one after the other
    ExprPtr guard;                // side-effect free, for the edge form
    int sites = 0;
    bool guarded = false;         // its risky operations are guarded (Limits::guarded)

    // The model text; in the edge form its process has an edge A -> A
    // with the guard and the steps as its update.
    std::string text(bool edge = false) const;
    std::string stepText(size_t k) const;
    std::string print(const Expr& e) const;
};

// The binary operators, in the order of Expr::sub.
enum Binary {
    B_ADD, B_SUB, B_MUL, B_DIV, B_MOD, B_AND, B_OR, B_XOR, B_SHL, B_SHR, B_MIN, B_MAX,
    B_LT, B_LE, B_EQ, B_NE, B_GE, B_GT, BINARY_COUNT
};
// The assignment operators, in the order of Expr::sub.
enum Assign {
    A_SET, A_ADD, A_SUB, A_MUL, A_DIV, A_MOD, A_AND, A_OR, A_XOR, A_SHL, A_SHR, ASSIGN_COUNT
};

struct Limits {
    int functions = 3;
    int depth = 3;
    int statements = 4;
    int steps = 4;
    // Constants and declared ranges near the ends of the 32-bit range far
    // more often, so that sums, products and shifts wrap round.
    bool extremes = false;
    // The share of programs, in percent, whose risky operations are
    // guarded: indices clamped or taken modulo the length, divisors made
    // odd, shift counts masked, assigned values clamped to the target's
    // range (+= and -= against its value), increments kept off the ends
    // of the range, int objects passed to bool parameters compared with 0,
    // assertions that hold.  Long bodies of unguarded programs almost always stop at a
    // run-time error early on; guarded ones run to the end.  Whether a
    // program is guarded comes from a stream of its own, so an unguarded
    // program is the same whatever the share.
    int guarded = 75;
    // Per mille of the risky operations of a guarded program that are left
    // as they are, so that guarded programs still end in every kind of
    // run-time error now and then, late in their bodies.
    int leak = 20;
};

Program generate(uint32_t seed, const Limits& limits);

// What one step does: its value, or the message of its run-time error.
struct Outcome {
    bool failed = false;
    std::string message;
    int32_t value = 0;
};

// Names and values of every non-constant global cell ("a[2]" for array
// elements).
typedef std::vector<std::pair<std::string, int32_t>> Cells;

// What the interpreter saw while a trace was set: the cells read and
// written (by number, see Reference::cellName), the least and greatest
// value each expression node took where its value was used, and the cells
// each lvalue node denoted.  The loop machinery of an iteration and the
// address cells of reference parameters are not counted as reads.
struct Trace {
    std::set<int> reads;
    std::set<int> writes;
    std::map<const Expr*, std::pair<int32_t, int32_t>> values;
    std::map<const Expr*, std::set<int>> cells;
};

class Reference {
public:
    explicit Reference(const Program& program);
    Outcome run(size_t step);
    // The step run for its effect, as in an update: an lvalue's cells are
    // found, not read.
    Outcome runEffect(size_t step);
    Cells globals() const;
    // The value of an expression run on the initial values.
    Outcome evaluate(const Expr& e);
    // Later runs add what they touch to the trace (null: none).
    void setTrace(Trace* t) { trace = t; }
    // The statements of function bodies run to their end so far, a return
    // included: how far the runs got.
    size_t statementsRun() const { return finished; }
    // The cell's name in the engine's layout ("g1", "a3[2]", "r4.x0", and
    // "f0.p5" for the parameters and locals of a function), or "" for a
    // cell of a call site, an argument or a reference's address.
    std::string cellName(int cell) const;

private:
    struct Cell {
        int32_t lo;
        int32_t hi;
        bool bit;
        int32_t value;
    };
    struct Returning {};

    int newCell(int32_t lo, int32_t hi, bool bit, int32_t value);
    int32_t read(int cell) const
    {
        if (trace != nullptr) {
            trace->reads.insert(cell);
        }
        return cells[size_t(cell)].value;
    }
    // A read that the program text does not make (the loop machinery).
    int32_t peek(int cell) const { return cells[size_t(cell)].value; }
    void write(int cell, int32_t value);
    int cellOf(int var);
    bool isNode(const Expr& e) const;
    int32_t value(const Expr& e);
    int32_t compute(const Expr& e);
    int lvalue(const Expr& e);
    int locate(const Expr& e);
    int call(const Expr& e);
    void execute(const std::vector<Stmt>& body, int function);
    void execute(const Stmt& s, int function);

    const Program& program;
    std::vector<Cell> cells;
    std::vector<int> first;            // per var: its first cell, -1 for none
    std::vector<int32_t> bound;        // quantified names: their value
    std::vector<int> siteCells;        // per call site: its result cells, -1 before the first call
    std::vector<int> returnTo;         // per function: the "return" cell's content
    Trace* trace = nullptr;
    size_t finished = 0;
};

} // namespace rprog

#endif
