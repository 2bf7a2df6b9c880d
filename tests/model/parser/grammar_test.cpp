/*
 * Feeds short texts to the parser and compares what comes back with tables written by hand: the
 * return value and the complete log of builder calls, each call with the span it was given. A
 * table row goes through run, which prepares a recording builder and picks the parse function, and
 * then through check, which compares the outcome. The tests at the end differ just in the table
 * they hand over. Since the log is compared as one text, a change in the order of grammar actions
 * or in a span shows up here even when the text is still accepted.
 */
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

// A text of one part of the language with its expected call log: the
// order of the calls shows precedence and postfix order, the spans show
// that each call came after setPosition with the construct's span.
struct Case {
    // S_PROPERTY sends the text to parseProperty; any other value is passed on to parsePart. The
    // part also decides which closing call the log ends with: "a < 3" as S_GUARD ends in
    // procGuard@0-5, while "x < 5" as S_INVARIANT ends with the comparison itself.
    ParsePart part;
    // Spans in the expected log are offsets into this text, counted from 0 with the end excluded:
    // in "a < b < c" the b is @4-5. Inserting one blank therefore shifts the spans of what follows
    // it.
    const char* text;
    // Must not be null, as run copies it into a std::string. A name listed here is scanned as
    // T_TYPENAME instead of T_ID, which can change the outcome: "s.x" with no names gives
    // exprDot(x), but "s.f" with "f" listed stops at an unexpected T_TYPENAME.
    const char* typeNames; // blank-separated; "+x" switches the query extras on
    // Either 0 or -1 in these tables. 0 does not mean that no error was found: after an error the
    // grammar can recover from, as in "const meta int x;", the result is still 0 and the error
    // shows in the log alone. -1 marks a parse that was given up.
    int result;
    // Entries are separated by one blank and have the form name(arguments)@start-end, without
    // parentheses when there are no arguments. Errors are entries too, placed where they were
    // reported among the calls, and @null can stand in for a span, as in the dangling else row of
    // the statements table.
    const char* calls;
};

// Splits typeNames at the blanks, registers the names with the builder, and then parses the text
// as the part the row asks for. The splitting must be finished before the parse begins, because
// the scanner needs the type names while it reads.
Outcome run(const Case& c)
{
    // A new builder for each row keeps type names from leaking into the next one. Rows can then
    // use T or f as a plain identifier although another row lists it as a type, and their order in
    // a table does not matter.
    RecordingBuilder builder;
    // Stays false unless the row says "+x". The tables hold the same "E<> p init int i; ..." text
    // both ways: with the extras it gives 0 and an ssQueryBegin, without them it gives -1 at the
    // word init.
    bool extras = false;
    std::string names = c.typeNames;
    std::string::size_type at = 0;
    // With "T +x" the first round finds the blank at 1, takes "T" and moves to 2; the second finds
    // no blank, takes "+x" and sets at to 4, the size, which ends the loop. An empty list never
    // enters it.
    while (at < names.size()) {
        std::string::size_type next = names.find(' ', at);
        // The second argument of substr is a length, hence next - at. For the last name npos is
        // passed as it is, which substr reads as "up to the end".
        std::string name = names.substr(at, next == std::string::npos ? next : next - at);
        // The switch is tested before the name is registered, so "+x" never becomes a type name.
        // It may stand anywhere in the list.
        if (name == "+x") {
            extras = true;
        } else if (!name.empty()) {
            // Empty pieces do not get here. Leading or doubled blanks in the list produce them,
            // and the test above drops them, so the empty string is not registered as a type.
            builder.typeNames.insert(name);
        }
        // The case without a further blank needs its own value: npos is the largest value of its
        // unsigned type, so npos + 1 wraps to 0 and the loop would start over without end.
        // Otherwise + 1 steps over the blank itself.
        at = next == std::string::npos ? names.size() : next + 1;
    }
    // The extras reach parseProperty alone. A "+x" in a row of another part is accepted but has no
    // effect.
    return c.part == S_PROPERTY ? parseProperty(c.text, extras, builder)
                                : parsePart(c.part, c.text, builder);
}

// Takes a half-open range, so end is not read and an empty range passes without checking anything.
// Both comparisons are EXPECT and not ASSERT: a failing row is reported and the remaining ones
// still run, which shows in one go how far a grammar change reaches.
void check(const Case* begin, const Case* end)
{
    for (const Case* c = begin; c != end; ++c) {
        // The row is parsed once and both comparisons use that outcome, so a result and a log
        // reported for the same row belong together.
        Outcome outcome = run(*c);
        // All rows fail at the same source line, so the text is added to the message; it is what
        // tells the rows apart.
        EXPECT_EQ(c->result, outcome.result) << c->text;
        // One comparison covers the whole log: a missing, extra or reordered call, a changed
        // argument or a shifted span each fail the row.
        EXPECT_EQ(c->calls, outcome.calls) << c->text;
    }
}

// std::begin and std::end take the length from the array type, so a row added to a table is picked
// up without a count to maintain. The argument has to be the array itself; a pointer to its first
// row does not compile.
#define CHECK_TABLE(table) check(std::begin(table), std::end(table))

// Operands are logged before their operator, so the operator that binds tighter comes first. In "a
// == b < c" the < is exprBinary(20)@5-10 and the == is exprBinary(22)@0-10 around it. The word
// operators rank below assignment: "a = b and c" logs exprAssignment(40)@0-5 and then
// exprBinary(10)@0-11, and "not a = b" negates the whole assignment. Assignments group from the
// right: in "a = b = c" the one at @4-9 precedes the one at @0-9.
const Case expressions[] = {
    {S_EXPRESSION, "a < b < c", "", 0,
     "exprId(a)@0-1 exprId(b)@4-5 exprBinary(20)@0-5 exprId(c)@8-9 exprBinary(20)@0-9"},
    {S_EXPRESSION, "a == b < c", "", 0,
     "exprId(a)@0-1 exprId(b)@5-6 exprId(c)@9-10 exprBinary(20)@5-10 exprBinary(22)@0-10"},
    {S_EXPRESSION, "a = b = c", "", 0,
     "exprId(a)@0-1 exprId(b)@4-5 exprId(c)@8-9 exprAssignment(40)@4-9 exprAssignment(40)@0-9"},
    {S_EXPRESSION, "a ? b : c ? d : e", "", 0,
     "exprId(a)@0-1 exprId(b)@4-5 exprId(c)@8-9 exprId(d)@12-13 exprId(e)@16-17 exprInlineIf@8-17 exprInlineIf@0-17"},
    {S_EXPRESSION, "a = b ? c : d", "", 0,
     "exprId(a)@0-1 exprId(b)@4-5 exprId(c)@8-9 exprId(d)@12-13 exprInlineIf@4-13 exprAssignment(40)@0-13"},
    {S_EXPRESSION, "-a * b", "", 0,
     "exprId(a)@1-2 exprUnary(1)@0-2 exprId(b)@5-6 exprBinary(2)@0-6"},
    {S_EXPRESSION, "-a[i]", "", 0,
     "exprId(a)@1-2 exprId(i)@3-4 exprArray@1-5 exprUnary(1)@0-5"},
    {S_EXPRESSION, "++a++", "", 0,
     "exprId(a)@2-3 exprPostIncrement@2-5 exprPreIncrement@0-5"},
    {S_EXPRESSION, "--x - -y", "", 0,
     "exprId(x)@2-3 exprPreDecrement@0-3 exprId(y)@7-8 exprUnary(1)@6-8 exprBinary(1)@0-8"},
    {S_EXPRESSION, "a || b && c", "", 0,
     "exprId(a)@0-1 exprId(b)@5-6 exprId(c)@10-11 exprBinary(10)@5-11 exprBinary(11)@0-11"},
    {S_EXPRESSION, "a and b or c", "", 0,
     "exprId(a)@0-1 exprId(b)@6-7 exprBinary(10)@0-7 exprId(c)@11-12 exprBinary(11)@0-12"},
    {S_EXPRESSION, "a or b and c", "", 0,
     "exprId(a)@0-1 exprId(b)@5-6 exprId(c)@11-12 exprBinary(10)@5-12 exprBinary(11)@0-12"},
    {S_EXPRESSION, "not a = b", "", 0,
     "exprId(a)@4-5 exprId(b)@8-9 exprAssignment(40)@4-9 exprUnary(30)@0-9"},
    {S_EXPRESSION, "a = b and c", "", 0,
     "exprId(a)@0-1 exprId(b)@4-5 exprAssignment(40)@0-5 exprId(c)@10-11 exprBinary(10)@0-11"},
    {S_EXPRESSION, "a or b imply c", "", 0,
     "exprId(a)@0-1 exprId(b)@5-6 exprBinary(11)@0-6 exprUnary(30)@0-6 exprId(c)@13-14 exprBinary(11)@12-12"},
    {S_EXPRESSION, "x imply y", "", 0,
     "exprId(x)@0-1 exprUnary(30)@0-1 exprId(y)@8-9 exprBinary(11)@7-7"},
    {S_EXPRESSION, "f()", "", 0,
     "exprId(f)@0-1 exprCallBegin@0-2 exprCallEnd(0)@0-3"},
    {S_EXPRESSION, "f(a, b)", "", 0,
     "exprId(f)@0-1 exprCallBegin@0-2 exprId(a)@2-3 exprId(b)@5-6 exprCallEnd(2)@0-7"},
    {S_EXPRESSION, "forall (i : T) p imply q", "T", 0,
     "typeName(0,T)@12-13 exprForAllBegin(i)@0-14 exprId(p)@15-16 exprUnary(30)@15-16 exprId(q)@23-24 exprBinary(11)@22-22 exprForAllEnd(i)@0-24"},
    {S_EXPRESSION, "A<> p --> q", "", 0,
     "exprId(p)@4-5 exprUnary(62)@0-5 exprId(q)@10-11 exprBinary(64)@0-11"},
    {S_EXPRESSION, "A[ p U q ]", "", 0,
     "exprId(p)@3-4 exprId(q)@7-8 exprBinary(65)@0-10"},
    {S_EXPRESSION, "A[ p W q ]", "", 0,
     "exprId(p)@3-4 exprId(q)@7-8 exprBinary(66)@0-10"},
    {S_EXPRESSION, "s.x", "", 0,
     "exprId(s)@0-1 exprDot(x)@0-3"},
    {S_EXPRESSION, "x' == 2", "", 0,
     "exprId(x)@0-1 exprUnary(14)@0-2 exprNar(2)@6-7 exprBinary(22)@0-7"},
    {S_EXPRESSION, "a <? b >? c", "", 0,
     "exprId(a)@0-1 exprId(b)@5-6 exprBinary(12)@0-6 exprId(c)@10-11 exprBinary(13)@0-11"},
    {S_EXPRESSION, "a << b + c", "", 0,
     "exprId(a)@0-1 exprId(b)@5-6 exprId(c)@9-10 exprBinary(0)@5-10 exprBinary(8)@0-10"},
    {S_EXPRESSION, "a & b ^ c | d", "", 0,
     "exprId(a)@0-1 exprId(b)@4-5 exprBinary(5)@0-5 exprId(c)@8-9 exprBinary(7)@0-9 exprId(d)@12-13 exprBinary(6)@0-13"},
    {S_EXPRESSION, "a += b -= c", "", 0,
     "exprId(a)@0-1 exprId(b)@5-6 exprId(c)@10-11 exprAssignment(42)@5-11 exprAssignment(41)@0-11"},
    {S_EXPRESSION, "a := b /= c *= d %= e &= f |= g ^= h <<= i >>= j", "", 0,
     "exprId(a)@0-1 exprId(b)@5-6 exprId(c)@10-11 exprId(d)@15-16 exprId(e)@20-21 exprId(f)@25-26 exprId(g)@30-31 exprId(h)@35-36 exprId(i)@41-42 exprId(j)@47-48 exprAssignment(50)@41-48 exprAssignment(49)@35-48 exprAssignment(48)@30-48 exprAssignment(47)@25-48 exprAssignment(46)@20-48 exprAssignment(44)@15-48 exprAssignment(45)@10-48 exprAssignment(43)@5-48 exprAssignment(40)@0-48"},
    {S_EXPRESSION, "sum (i : int[0,3]) a[i] + 1", "", 0,
     "exprNar(0)@13-14 exprNar(3)@15-16 typeBoundedInt(0)@9-17 exprSumBegin(i)@0-18 exprId(a)@19-20 exprId(i)@21-22 exprArray@19-23 exprNar(1)@26-27 exprBinary(0)@19-27 exprSumEnd(i)@0-27"},
    {S_EXPRESSION, "exists (i : int[0,3]) i > 0", "", 0,
     "exprNar(0)@16-17 exprNar(3)@18-19 typeBoundedInt(0)@12-20 exprExistsBegin(i)@0-21 exprId(i)@22-23 exprNar(0)@26-27 exprBinary(25)@22-27 exprExistsEnd(i)@0-27"},
    {S_EXPRESSION, "true && false || !x", "", 0,
     "exprTrue@0-4 exprFalse@8-13 exprBinary(10)@0-13 exprId(x)@18-19 exprUnary(30)@17-19 exprBinary(11)@0-19"},
    {S_EXPRESSION, "U[i] + W", "", 0,
     "exprId(U)@0-1 exprId(i)@2-3 exprArray@0-4 exprId(W)@7-8 exprBinary(0)@0-8"},
    {S_EXPRESSION, "E<> sup", "", 0,
     "exprId(sup)@4-7 exprUnary(60)@0-7"},
    {S_EXPRESSION, "A[] E[] E<>* A[]* x", "", 0,
     "exprId(x)@18-19 exprUnary(71)@13-19 exprUnary(72)@8-19 exprUnary(61)@4-19 exprUnary(63)@0-19"},
    {S_EXPRESSION, "+a % 2 / b", "", 0,
     "exprId(a)@1-2 exprUnary(0)@0-2 exprNar(2)@5-6 exprBinary(4)@0-6 exprId(b)@9-10 exprBinary(3)@0-10"},
};

// A declaration pushes its type once, duplicates it for each declarator and pops it at the end:
// "int a, b;" gives one typeInt, two pairs of typeDuplicate and declVar, one typePop. Parameters
// are logged without duplicate and pop. Prefixes add up in the type's argument: const 1, urgent 2,
// broadcast 4, meta 8, so "urgent broadcast chan" is typeChannel(6). Array sizes are logged from
// left to right but applied from the right: for "int a[2][3]" the array at @8-11 comes before the
// one at @5-8.
const Case declarations[] = {
    {S_DECLARATION, "int a, b;", "", 0,
     "typeInt(0)@0-3 typeDuplicate@4-5 declVar(a,0)@4-5 typeDuplicate@7-8 declVar(b,0)@7-8 typePop@0-9"},
    {S_DECLARATION, "int a[2][3];", "", 0,
     "typeInt(0)@0-3 typeDuplicate@4-5 exprNar(2)@6-7 exprNar(3)@9-10 typeArrayOfSize(0)@8-11 typeArrayOfSize(0)@5-8 declVar(a,0)@4-11 typePop@0-12"},
    {S_DECLARATION, "int a[T1][3];", "T1", 0,
     "typeInt(0)@0-3 typeDuplicate@4-5 typeName(0,T1)@6-8 exprNar(3)@10-11 typeArrayOfSize(1)@9-12 typeArrayOfType(1)@5-9 declVar(a,0)@4-12 typePop@0-13"},
    {S_DECLARATION, "int x = {1, y: 2};", "", 0,
     "typeInt(0)@0-3 typeDuplicate@4-5 exprNar(1)@9-10 declFieldInit()@9-10 exprNar(2)@15-16 declFieldInit(y)@12-16 declInitialieserList(2)@8-17 declVar(x,1)@4-17 typePop@0-18"},
    {S_DECLARATION, "const int N = 5; urgent broadcast chan c; meta int m; bool b[N];", "", 0,
     "typeInt(1)@0-9 typeDuplicate@10-11 exprNar(5)@14-15 declVar(N,1)@10-15 typePop@0-16 typeChannel(6)@17-38 typeDuplicate@39-40 declVar(c,0)@39-40 typePop@17-41 typeInt(8)@42-50 typeDuplicate@51-52 declVar(m,0)@51-52 typePop@42-53 typeBool(0)@54-58 typeDuplicate@59-60 exprId(N)@61-62 typeArrayOfSize(0)@60-63 declVar(b,0)@59-63 typePop@54-64"},
    {S_DECLARATION, "urgent chan u; broadcast chan b; const bool k = true; T t; const T s = 1;", "T", 0,
     "typeChannel(2)@0-11 typeDuplicate@12-13 declVar(u,0)@12-13 typePop@0-14 typeChannel(4)@15-29 typeDuplicate@30-31 declVar(b,0)@30-31 typePop@15-32 typeBool(1)@33-43 typeDuplicate@44-45 exprTrue@48-52 declVar(k,1)@44-52 typePop@33-53 typeName(0,T)@54-55 typeDuplicate@56-57 declVar(t,0)@56-57 typePop@54-58 typeName(1,T)@59-66 typeDuplicate@67-68 exprNar(1)@71-72 declVar(s,1)@67-72 typePop@59-73"},
    {S_DECLARATION, "typedef int[0,3] R, P[2];", "", 0,
     "exprNar(0)@12-13 exprNar(3)@14-15 typeBoundedInt(0)@8-16 typeDuplicate@17-18 declTypeDef(R)@17-18 typeDuplicate@20-21 exprNar(2)@22-23 typeArrayOfSize(0)@21-24 declTypeDef(P)@20-24 typePop@0-25"},
    {S_DECLARATION, "typedef struct { int a, b[2]; bool c; } S;", "", 0,
     "typeInt(0)@17-20 typeDuplicate@21-22 structField(a)@21-22 typeDuplicate@24-25 exprNar(2)@26-27 typeArrayOfSize(0)@25-28 structField(b)@24-28 typePop@17-29 typeBool(0)@30-34 typeDuplicate@35-36 structField(c)@35-36 typePop@30-37 typeStruct(0,3)@8-39 typeDuplicate@40-41 declTypeDef(S)@40-41 typePop@0-42"},
    {S_DECLARATION, "int a[struct { int b[T1][2]; }][4];", "T1", 0,
     "typeInt(0)@0-3 typeDuplicate@4-5 typeInt(0)@15-18 typeDuplicate@19-20 typeName(0,T1)@21-23 exprNar(2)@25-26 typeArrayOfSize(1)@24-27 typeArrayOfType(1)@20-24 structField(b)@19-27 typePop@15-28 typeStruct(0,1)@6-30 exprNar(4)@32-33 typeArrayOfSize(1)@31-34 typeArrayOfType(1)@5-31 declVar(a,0)@4-34 typePop@0-35"},
    {S_DECLARATION, "int T;", "T", 0,
     "typeInt(0)@0-3 typeDuplicate@4-5 declVar(T,0)@4-5 typePop@0-6"},
    {S_DECLARATION, "scalar[3] s; clock x; void f() { }", "", 0,
     "exprNar(3)@7-8 typeScalar(0)@0-9 typeDuplicate@10-11 declVar(s,0)@10-11 typePop@0-12 typeClock@13-18 typeDuplicate@19-20 declVar(x,0)@19-20 typePop@13-21 typeVoid@22-26 declFuncBegin(f)@22-28 declFuncEnd@33-34"},
    {S_DECLARATION, "int f(int &a, T b[2]) { return a; }", "T", 0,
     "typeInt(0)@0-3 typeInt(0)@6-9 declParameter(a,1)@6-12 typeName(0,T)@14-15 exprNar(2)@18-19 typeArrayOfSize(0)@17-20 declParameter(b,0)@14-20 declFuncBegin(f)@0-5 exprId(a)@31-32 returnStatement(1)@24-33 declFuncEnd@34-35"},
    {S_DECLARATION, "before_update { a = 1, b = 2 } after_update { c = 3 }", "", 0,
     "exprId(a)@16-17 exprNar(1)@20-21 exprAssignment(40)@16-21 exprId(b)@23-24 exprNar(2)@27-28 exprAssignment(40)@23-28 exprComma@16-28 beforeUpdate@16-28 exprId(c)@46-47 exprNar(3)@50-51 exprAssignment(40)@46-51 afterUpdate@46-51"},
    {S_DECLARATION, "chan priority a, b[1] < default;", "", 0,
     "exprId(a)@14-15 beginChanPriority@14-15 exprId(b)@17-18 exprNar(1)@19-20 exprArray@17-21 addChanPriority(,)@14-21 defaultChanPriority@24-31 addChanPriority(<)@14-31"},
    {S_DECLARATION, "P1 = P(1, 2); Q(int a, const int b) = P(a, b); R() = P();", "", 0,
     "instantiationBegin(P1,0,P)@0-6 exprNar(1)@7-8 exprNar(2)@10-11 instantiationEnd(P1,0,P,2)@0-13 typeInt(0)@16-19 declParameter(a,0)@16-21 typeInt(1)@23-32 declParameter(b,0)@23-34 instantiationBegin(Q,2,P)@14-39 exprId(a)@40-41 exprId(b)@43-44 instantiationEnd(Q,2,P,2)@14-46 instantiationBegin(R,0,P)@47-54 instantiationEnd(R,0,P,0)@47-57"},
    {S_LOCAL_DECL, "int x; void f() {} typedef int T;", "", 0,
     "typeInt(0)@0-3 typeDuplicate@4-5 declVar(x,0)@4-5 typePop@0-6 typeVoid@7-11 declFuncBegin(f)@7-13 declFuncEnd@17-18 typeInt(0)@27-30 typeDuplicate@31-32 declTypeDef(T)@31-32 typePop@19-33"},
    {S_PARAMETERS, "int a, bool &b[2]", "", 0,
     "typeInt(0)@0-3 declParameter(a,0)@0-5 typeBool(0)@7-11 exprNar(2)@15-16 typeArrayOfSize(0)@14-17 declParameter(b,1)@7-17"},
    {S_SELECT, "i : int[0,3], j : T", "T", 0,
     "exprNar(0)@8-9 exprNar(3)@10-11 typeBoundedInt(0)@4-12 procSelect(i)@0-12 typeName(0,T)@18-19 procSelect(j)@14-19"},
    {S_SYNC, "c!", "", 0,
     "exprId(c)@0-1 procSync(1)@0-2"},
    {S_SYNC, "c[1]?", "", 0,
     "exprId(c)@0-1 exprNar(1)@2-3 exprArray@0-4 procSync(0)@0-5"},
    {S_ASSIGN, "x = 1, y = 2", "", 0,
     "exprId(x)@0-1 exprNar(1)@4-5 exprAssignment(40)@0-5 exprId(y)@7-8 exprNar(2)@11-12 exprAssignment(40)@7-12 exprComma@0-12 procUpdate@0-12"},
    {S_PROBABILITY, "w + 1", "", 0,
     "exprId(w)@0-1 exprNar(1)@4-5 exprBinary(0)@0-5 procProb@0-5"},
    {S_INVARIANT, "x < 5", "", 0,
     "exprId(x)@0-1 exprNar(5)@4-5 exprBinary(20)@0-5"},
    {S_GUARD, "a < 3", "", 0,
     "exprId(a)@0-1 exprNar(3)@4-5 exprBinary(20)@0-5 procGuard@0-5"},
    {S_EXPRESSION_LIST, "a, b, c", "", 0,
     "exprId(a)@0-1 exprId(b)@3-4 exprComma@0-4 exprId(c)@6-7 exprComma@0-7"},
    {S_XTA, "int x; process P() { state A; init A; } system P;", "", 0,
     "typeInt(0)@0-3 typeDuplicate@4-5 declVar(x,0)@4-5 typePop@0-6 procBegin(P)@7-20 procState(A,0)@27-28 procStateInit(A)@30-37 procEnd@20-39 process(P)@47-48 done@0-49"},
    {S_SYSTEM, "int x; system P; progress { x; g : m; }", "", 0,
     "typeInt(0)@0-3 typeDuplicate@4-5 declVar(x,0)@4-5 typePop@0-6 process(P)@14-15 exprId(x)@28-29 declProgress(0)@28-29 exprId(g)@31-32 exprId(m)@35-36 declProgress(1)@31-36"},
    {S_SYSTEM, "system A, B < C;", "", 0,
     "process(A)@7-8 process(B)@10-11 incProcPriority@12-13 process(C)@14-15"},
};

// The order shows when a construct is opened. A for header is read completely before forBegin,
// whereas whileBegin comes before its condition and the condition of a do loop follows the body.
// An else belongs to the nearest if: in "if (a) if (b) c; else d;" the inner one closes with
// ifEnd(1) and the outer with ifEnd(0). Braces inside a body give blockBegin and blockEnd, but the
// function's own braces do not.
const Case statements[] = {
    {S_DECLARATION, "void f() { int i; ; i++; if (c) s; else t; }", "", 0,
     "typeVoid@0-4 declFuncBegin(f)@0-6 typeInt(0)@11-14 typeDuplicate@15-16 declVar(i,0)@15-16 typePop@11-17 emptyStatement@18-19 exprId(i)@20-21 exprPostIncrement@20-23 exprStatement@20-24 ifBegin@25-29 exprId(c)@29-30 exprId(s)@32-33 exprStatement@32-34 ifElse@35-39 exprId(t)@40-41 exprStatement@40-42 ifEnd(1)@39-39 declFuncEnd@43-44"},
    {S_DECLARATION, "void f() { if (a) if (b) c; else d; }", "", 0,
     "typeVoid@0-4 declFuncBegin(f)@0-6 ifBegin@11-15 exprId(a)@15-16 ifBegin@18-22 exprId(b)@22-23 exprId(c)@25-26 exprStatement@25-27 ifElse@28-32 exprId(d)@33-34 exprStatement@33-35 ifEnd(1)@32-32 ifEnd(0)@null declFuncEnd@36-37"},
    {S_DECLARATION, "void f() { for (i = 0; i < 3; i++) { x = i; } }", "", 0,
     "typeVoid@0-4 declFuncBegin(f)@0-6 exprId(i)@16-17 exprNar(0)@20-21 exprAssignment(40)@16-21 exprId(i)@23-24 exprNar(3)@27-28 exprBinary(20)@23-28 exprId(i)@30-31 exprPostIncrement@30-33 forBegin@11-34 blockBegin@35-36 exprId(x)@37-38 exprId(i)@41-42 exprAssignment(40)@37-42 exprStatement@37-43 blockEnd@36-43 forEnd@34-34 declFuncEnd@46-47"},
    {S_DECLARATION, "void f() { for (i : int[0,2]) x += i; while (a) b; do c; while (d); }", "", 0,
     "typeVoid@0-4 declFuncBegin(f)@0-6 exprNar(0)@24-25 exprNar(2)@26-27 typeBoundedInt(0)@20-28 iterationBegin(i)@11-29 exprId(x)@30-31 exprId(i)@35-36 exprAssignment(41)@30-36 exprStatement@30-37 iterationEnd(i)@29-29 whileBegin@38-45 exprId(a)@45-46 exprId(b)@48-49 exprStatement@48-50 whileEnd@45-46 doWhileBegin@51-53 exprId(c)@54-55 exprStatement@54-56 exprId(d)@64-65 doWhileEnd@53-66 declFuncEnd@68-69"},
    {S_DECLARATION, "void f() { assert x > 0; return; break; }", "", 0,
     "typeVoid@0-4 declFuncBegin(f)@0-6 exprId(x)@18-19 exprNar(0)@22-23 exprBinary(25)@18-23 assertStatement@11-23 returnStatement(0)@25-32 exprId(break)@33-38 exprStatement@33-39 declFuncEnd@40-41"},
};

// An edge that starts with the arrow takes its source from the edge before it: after "D -> E {}"
// the text "-> F {}" logs procEdgeBegin(D,F,1,), although A was the source earlier in the list.
// The third argument is 1 for -> and 0 for -u->. The second argument of procState says whether an
// invariant was given, so "A { x <= 3 }" is procState(A,1) and a bare B is procState(B,0).
const Case templates[] = {
    {S_XTA_PROCESS, "process P(int a) { clock x; state A { x <= 3 }, B, C; commit B; urgent C; init A; trans A -> B { select i : int[0,2]; guard x > 1; sync c!; assign x = 0, a = i; }, -> C {}, B -u-> A { sync d?; }, -u-> C {}; }", "", 0,
     "typeInt(0)@10-13 declParameter(a,0)@10-15 procBegin(P)@0-18 typeClock@19-24 typeDuplicate@25-26 declVar(x,0)@25-26 typePop@19-27 exprId(x)@38-39 exprNar(3)@43-44 exprBinary(21)@38-44 procState(A,1)@34-46 procState(B,0)@48-49 procState(C,0)@51-52 procStateCommit(B)@61-62 procStateUrgent(C)@71-72 procStateInit(A)@74-81 procEdgeBegin(A,B,1,)@88-94 exprNar(0)@112-113 exprNar(2)@114-115 typeBoundedInt(0)@108-116 procSelect(i)@104-116 exprId(x)@124-125 exprNar(1)@128-129 exprBinary(25)@124-129 procGuard@124-129 exprId(c)@136-137 procSync(1)@136-138 exprId(x)@147-148 exprNar(0)@151-152 exprAssignment(40)@147-152 exprId(a)@154-155 exprId(i)@158-159 exprAssignment(40)@154-159 exprComma@147-159 procUpdate@147-159 procEdgeEnd(A,B)@88-160 procEdgeBegin(A,C,1,)@164-168 procEdgeEnd(A,C)@164-170 procEdgeBegin(B,A,0,)@173-181 exprId(d)@189-190 procSync(0)@189-191 procEdgeEnd(B,A)@173-192 procEdgeBegin(B,C,0,)@196-202 procEdgeEnd(B,C)@196-204 procEnd@18-208"},
    {S_XTA_PROCESS, "process P() { state A, B; urgent A; commit B; urgent B; init A; }", "", 0,
     "procBegin(P)@0-13 procState(A,0)@20-21 procState(B,0)@23-24 procStateUrgent(A)@33-34 procStateCommit(B)@43-44 procStateUrgent(B)@53-54 procStateInit(A)@56-63 procEnd@13-65"},
    {S_XTA_PROCESS, "process P() { state A; init A; trans A -> B {}, -> C {}, D -> E {}, -> F {}; }", "", 0,
     "procBegin(P)@0-13 procState(A,0)@20-21 procStateInit(A)@23-30 procEdgeBegin(A,B,1,)@37-43 procEdgeEnd(A,B)@37-45 procEdgeBegin(A,C,1,)@48-52 procEdgeEnd(A,C)@48-54 procEdgeBegin(D,E,1,)@57-63 procEdgeEnd(D,E)@57-65 procEdgeBegin(D,F,1,)@68-72 procEdgeEnd(D,F)@68-74 procEnd@13-78"},
};

// A line break ends a property, and blank lines between two of them add no calls. Spans keep
// counting through the whole text, so the second property of "A[] x > 0\nE<> y" is @10-15 and not
// @0-5. A backslash before the break joins the lines: "p --> \\\n q" is one property, with q at
// @9-10.
const Case properties[] = {
    {S_PROPERTY, "A[] x > 0", "", 0,
     "exprId(x)@4-5 exprNar(0)@8-9 exprBinary(25)@4-9 exprUnary(63)@0-9 property@0-9"},
    {S_PROPERTY, "A[] x > 0\nE<> y", "", 0,
     "exprId(x)@4-5 exprNar(0)@8-9 exprBinary(25)@4-9 exprUnary(63)@0-9 property@0-9 exprId(y)@14-15 exprUnary(60)@10-15 property@10-15"},
    {S_PROPERTY, "A[] x > 0\n\n\nE<> y\n", "", 0,
     "exprId(x)@4-5 exprNar(0)@8-9 exprBinary(25)@4-9 exprUnary(63)@0-9 property@0-9 exprId(y)@16-17 exprUnary(60)@12-17 property@12-17"},
    {S_PROPERTY, "A[] x > 0\n  \n\nE<> y", "", 0,
     "exprId(x)@4-5 exprNar(0)@8-9 exprBinary(25)@4-9 exprUnary(63)@0-9 property@0-9 exprId(y)@18-19 exprUnary(60)@14-19 property@14-19"},
    {S_PROPERTY, "sup: x, y", "", 0,
     "exprId(x)@5-6 exprId(y)@8-9 declExprList(2)@0-9 exprUnary(93)@0-9 property@0-9"},
    {S_PROPERTY, "sup:", "", 0,
     "declExprList(0)@0-4 exprUnary(93)@0-4 property@0-4"},
    {S_PROPERTY, "E<> deadlock", "", 0,
     "exprDeadlock@4-12 exprUnary(60)@0-12 property@0-12"},
    {S_PROPERTY, "A[] not deadlock", "", 0,
     "exprDeadlock@8-16 exprUnary(30)@4-16 exprUnary(63)@0-16 property@0-16"},
    {S_PROPERTY, "", "", 0,
     ""},
    {S_PROPERTY, "\n\n", "", 0,
     ""},
    {S_PROPERTY, "init", "", 0,
     "exprId(init)@0-4 property@0-4"},
    {S_PROPERTY, "p --> \\\n q", "", 0,
     "exprId(p)@0-1 exprId(q)@9-10 exprBinary(64)@0-10 property@0-10"},
    {S_PROPERTY, "E<> p init int i; trans i = 1; resultset i;", "+x", 0,
     "exprId(p)@4-5 exprUnary(60)@0-5 property@0-5 ssQueryBegin@6-10 typeInt(0)@11-14 typeDuplicate@15-16 declVar(i,0)@15-16 typePop@11-17 exprId(i)@24-25 exprNar(1)@28-29 exprAssignment(40)@24-29 exprStatement@24-30 exprId(i)@41-42 ssQueryEnd@6-10"},
};

// Malformed texts: the exact message keys, where they are reported, and
// what the recovery builds after them.
const Case malformed[] = {
    {S_GUARD, "x >", "", -1,
     "exprId(x)@0-1 error($syntax_error: $unexpected $end)@2-3"},
    {S_GUARD, "f(x", "", -1,
     "exprId(f)@0-1 exprCallBegin@0-2 exprId(x)@2-3 error($syntax_error: $unexpected $end, $expecting ')' $or ',')@2-3"},
    {S_GUARD, "1 2", "", -1,
     "exprNar(1)@0-1 procGuard@0-1 error($syntax_error: $unexpected T_NAT, $expecting $end)@2-3"},
    {S_DECLARATION, "int x", "", -1,
     "typeInt(0)@0-3 typeDuplicate@4-5 declVar(x,0)@4-5 error($syntax_error: $unexpected $end, $expecting ';' $or ',')@4-5"},
    {S_GUARD, "a <", "", -1,
     "exprId(a)@0-1 error($syntax_error: $unexpected $end)@2-3"},
    {S_PROPERTY, "A[] x > 0 E<> y", "", -1,
     "exprId(x)@4-5 exprNar(0)@8-9 exprBinary(25)@4-9 exprUnary(63)@0-9 property@0-9 error($syntax_error: $unexpected T_EF, $expecting $end)@10-13"},
    {S_PROPERTY, "A[]+ p", "", -1,
     "error($syntax_error: $unexpected T_AG_PLUS, $expecting $end)@0-4"},
    {S_PROPERTY, "E<>+ p", "", -1,
     "error($syntax_error: $unexpected T_EF_PLUS, $expecting $end)@0-4"},
    {S_EXPRESSION, "A[i]", "", -1,
     "exprId(i)@2-3 error($syntax_error: $unexpected ']')@3-4"},
    {S_EXPRESSION, "s.f", "f", -1,
     "exprId(s)@0-1 error($syntax_error: $unexpected T_TYPENAME)@2-3"},
    {S_DECLARATION, "const meta int x;", "", 0,
     "error($syntax_error: $unexpected T_META)@6-10"},
    {S_DECLARATION, "broadcast urgent chan c;", "", 0,
     "error($syntax_error: $unexpected T_URGENT)@10-16"},
    {S_DECLARATION, "const clock x;", "", 0,
     "error($syntax_error: $unexpected T_CLOCK)@6-11"},
    {S_DECLARATION, "void f { }", "", -1,
     "typeVoid@0-4 typeDuplicate@5-6 declVar(f,0)@5-6 error($syntax_error: $unexpected '{', $expecting ';' $or ',')@7-8"},
    {S_DECLARATION, "void f() { for (;;) s; }", "", 0,
     "typeVoid@0-4 declFuncBegin(f)@0-6 error($syntax_error: $unexpected ';')@16-17 exprId(s)@20-21 exprStatement@20-22 declFuncEnd@23-24"},
    {S_DECLARATION, "void f() { int i; i = 1; int j; }", "", 0,
     "typeVoid@0-4 declFuncBegin(f)@0-6 typeInt(0)@11-14 typeDuplicate@15-16 declVar(i,0)@15-16 typePop@11-17 exprId(i)@18-19 exprNar(1)@22-23 exprAssignment(40)@18-23 exprStatement@18-24 error($syntax_error: $unexpected T_INT)@25-28 declFuncEnd@32-33"},
    {S_DECLARATION, "struct { } s;", "", 0,
     "error($syntax_error: $unexpected '}')@9-10 typeStruct(0,0)@0-10 typeDuplicate@11-12 declVar(s,0)@11-12 typePop@0-13"},
    {S_XTA_PROCESS, "process P { state A; init A; }", "", -1,
     "error($syntax_error: $unexpected '{', $expecting '(')@10-11"},
    {S_XTA_PROCESS, "process P() { state A; }", "", -1,
     "procBegin(P)@0-13 procState(A,0)@20-21 error($syntax_error: $unexpected '}', $expecting T_URGENT $or T_COMMIT $or T_INIT)@23-24"},
    {S_XTA_PROCESS, "process P() { init A; }", "", -1,
     "procBegin(P)@0-13 error($syntax_error: $unexpected T_INIT)@14-18"},
    {S_PROPERTY, "E<> p init int i; trans i = 1; resultset i;", "", -1,
     "exprId(p)@4-5 exprUnary(60)@0-5 property@0-5 error($syntax_error: $unexpected T_ID, $expecting $end)@6-10"},
    {S_DECLARATION, "int x; foo ; int y;", "", 0,
     "typeInt(0)@0-3 typeDuplicate@4-5 declVar(x,0)@4-5 typePop@0-6 error($syntax_error: $unexpected ';', $expecting T_ASSIGNMENT)@11-12 typeInt(0)@13-16 typeDuplicate@17-18 declVar(y,0)@17-18 typePop@13-19"},
    {S_SYSTEM, "system A B;", "", 0,
     "process(A)@7-8 error($syntax_error: $unexpected T_ID, $expecting T_LT $or ';' $or ',')@9-10"},
    {S_SYSTEM, "int x; system P", "", -1,
     "typeInt(0)@0-3 typeDuplicate@4-5 declVar(x,0)@4-5 typePop@0-6 process(P)@14-15 error($syntax_error: $unexpected $end, $expecting T_LT $or ';' $or ',')@14-15"},
    {S_GUARD, "", "", -1,
     "error($syntax_error: $unexpected $end)@0-0"},
    {S_GUARD, "x =< 2", "", -1,
     "exprId(x)@0-1 error($Unknown_symbol)@2-4 procGuard@0-1 error($syntax_error: $unexpected T_ERROR, $expecting $end)@2-4"},
    {S_GUARD, "x /* open", "", 0,
     "exprId(x)@0-1 error($Comment_not_closed)@8-9 procGuard@0-1"},
    {S_GUARD, "f(1 2) && g(,)", "", 0,
     "exprId(f)@0-1 exprCallBegin@0-2 exprNar(1)@2-3 error($syntax_error: $unexpected T_NAT, $expecting ')' $or ',')@4-5 exprCallEnd(0)@0-6 exprId(g)@10-11 exprCallBegin@10-12 error($syntax_error: $unexpected ')')@13-14 exprCallEnd(0)@10-14 exprBinary(10)@0-14 procGuard@0-14"},
    {S_GUARD, "a[1 2] + (3 4)", "", 0,
     "exprId(a)@0-1 exprNar(1)@2-3 error($syntax_error: $unexpected T_NAT)@4-5 exprFalse@0-6 exprArray@0-6 exprNar(3)@10-11 error($syntax_error: $unexpected T_NAT)@12-13 exprFalse@9-14 exprBinary(0)@0-14 procGuard@0-14"},
    {S_XTA_PROCESS, "process P() { state A {}, B; init A; trans A -> B { guard x > ; sync c!; }, A -> B { guard x > 1 y; sync a b ?; }; }", "", 0,
     "procBegin(P)@0-13 error($syntax_error: $unexpected '}')@23-24 procState(A,0)@20-24 procState(B,0)@26-27 procStateInit(A)@29-36 procEdgeBegin(A,B,1,)@43-49 exprId(x)@58-59 error($syntax_error: $unexpected ';')@62-63 procGuard@58-63 exprId(c)@69-70 procSync(1)@69-71 procEdgeEnd(A,B)@43-72 procEdgeBegin(A,B,1,)@76-82 exprId(x)@91-92 exprNar(1)@95-96 exprBinary(25)@91-96 error($syntax_error: $unexpected T_ID)@97-98 procGuard@91-98 exprId(a)@105-106 error($syntax_error: $unexpected T_ID)@107-108 procSync(0)@105-108 procEdgeEnd(A,B)@76-111 procEnd@13-116"},
    {S_DECLARATION, "int a[1 2]; typedef ; chan priority ; void g(1) {} void h() { while (;) x; }", "", 0,
     "typeInt(0)@0-3 typeDuplicate@4-5 exprNar(1)@6-7 error($syntax_error: $unexpected T_NAT)@8-9 declVar(a,0)@4-10 typePop@0-11 error($syntax_error: $unexpected ';')@20-21 error($syntax_error: $unexpected ';')@36-37 typeVoid@38-42 error($syntax_error: $unexpected T_NAT)@45-46 declFuncBegin(g)@38-44 declFuncEnd@49-50 typeVoid@51-55 declFuncBegin(h)@51-57 error($syntax_error: $unexpected ';')@69-70 exprId(x)@72-73 exprStatement@72-74 declFuncEnd@75-76"},
    {S_XTA, "int x; system ; ", "", 0,
     "typeInt(0)@0-3 typeDuplicate@4-5 declVar(x,0)@4-5 typePop@0-6 error($syntax_error: $unexpected ';')@14-15 done@0-15"},
    {S_EXPRESSION, "x $ y", "", -1,
     "exprId(x)@0-1 error($Unknown_symbol)@2-3 error($syntax_error: $unexpected T_ERROR, $expecting $end)@2-3"},
};

// The table also fixes how implication is built: "x imply y" becomes not x or y, that is
// exprUnary(30) on the left side followed by exprBinary(11). That last call has an empty span just
// behind the word, @7-7, unlike the other binary operators. U, W and sup are ordinary identifiers
// where no query syntax claims them, as in "U[i] + W".
TEST(Grammar, ExpressionsFollowThePrecedenceTable)
{
    CHECK_TABLE(expressions);
}

// Besides the declarations, the small start parts have rows here, such as S_SYNC, S_SELECT and
// S_PROBABILITY. S_XTA and S_SYSTEM both read a system line, but the log of S_XTA ends with done
// and that of S_SYSTEM does not.
TEST(Grammar, DeclarationsTypesAndTheStartParts)
{
    CHECK_TABLE(declarations);
}

// The texts are parsed as S_DECLARATION, so each statement is wrapped in "void f() { ... }" and
// its offsets start at 11.
TEST(Grammar, StatementsInFunctionBodies)
{
    CHECK_TABLE(statements);
}

// Urgent and commit lists are logged as written, without merging: a state named in both gets a
// procStateCommit and a procStateUrgent, in the order of the text.
TEST(Grammar, TemplatesLocationsAndEdges)
{
    CHECK_TABLE(templates);
}

// Two properties on one line are not accepted; that row is in the malformed table. Its first
// property is still logged before the error, so a builder can have received a property from a text
// that ends in -1.
TEST(Grammar, PropertiesOnePerLine)
{
    CHECK_TABLE(properties);
}

// Calls made before an error stay in the log, and what recovery puts in place of the broken piece
// is part of the expectation. In "a[1 2] + (3 4)" each bad operand is followed by exprFalse, so
// the array access and the sum still find their operands and the result is 0. An unexpected end is
// reported at the last token read: "x >" has it at @2-3.
TEST(Grammar, SyntaxErrorsAndRecovery)
{
    // Message texts are compared literally, token names and $expecting lists included. Renaming a
    // token or adding an alternative to a rule can therefore fail rows here while the valid tables
    // still pass.
    CHECK_TABLE(malformed);
}

} // namespace
