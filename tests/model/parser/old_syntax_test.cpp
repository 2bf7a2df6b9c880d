#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "twin_models.h"

namespace {

// An old-syntax text of one part of the language with its expected call
// log, spans included.
struct Case {
    ParsePart part;
    const char* text;
    int result;
    const char* calls;
};

void check(const Case* begin, const Case* end)
{
    for (const Case* c = begin; c != end; ++c) {
        Outcome outcome = parseOldPart(c->part, c->text);
        EXPECT_EQ(c->result, outcome.result) << c->text;
        EXPECT_EQ(c->calls, outcome.calls) << c->text;
    }
}

#define CHECK_TABLE(table) check(std::begin(table), std::end(table))

const Case declarations[] = {
    // Constants: a constant integer type shared by the names, the
    // initialiser straight after the name and its dimensions.
    {S_DECLARATION, "const N 5;", 0,
     "typeInt(1)@0-5 typeDuplicate@6-7 exprNar(5)@8-9 declVar(N,1)@6-9 typePop@0-9"},
    {S_DECLARATION, "const N 5, M 3;", 0,
     "typeInt(1)@0-5 typeDuplicate@6-7 exprNar(5)@8-9 declVar(N,1)@6-9 typeDuplicate@11-12 exprNar(3)@13-14 declVar(M,1)@11-14 typePop@0-14"},
    {S_DECLARATION, "const A[2] {1, 2};", 0,
     "typeInt(1)@0-5 typeDuplicate@6-7 exprNar(2)@8-9 typeArrayOfSize(0)@7-10 exprNar(1)@12-13 declFieldInit()@12-13 exprNar(2)@15-16 declFieldInit()@15-16 declInitialieserList(2)@11-17 declVar(A,1)@6-17 typePop@0-17"},
    // Variables are those of the new syntax.
    {S_DECLARATION, "int[0,3] v = 1; urgent chan u;", 0,
     "exprNar(0)@4-5 exprNar(3)@6-7 typeBoundedInt(0)@0-8 typeDuplicate@9-10 exprNar(1)@13-14 declVar(v,1)@9-14 typePop@0-15 typeChannel(2)@16-27 typeDuplicate@28-29 declVar(u,0)@28-29 typePop@16-30"},
    {S_LOCAL_DECL, "int x; const N 1; clock c;", 0,
     "typeInt(0)@0-3 typeDuplicate@4-5 declVar(x,0)@4-5 typePop@0-6 typeInt(1)@7-12 typeDuplicate@13-14 exprNar(1)@15-16 declVar(N,1)@13-16 typePop@7-16 typeClock@18-23 typeDuplicate@24-25 declVar(c,0)@24-25 typePop@18-26"},
    // Parameters: a typed group is copied per name and popped at its end,
    // every name by reference; a const name gets its own constant integer
    // and is passed by value.
    {S_PARAMETERS, "int a, b; const N", 0,
     "typeInt(0)@0-3 typeDuplicate@0-3 declParameter(a,1)@0-5 typeDuplicate@0-5 declParameter(b,1)@0-8 typePop@0-8 typeInt(1)@10-15 declParameter(N,0)@16-17"},
    {S_PARAMETERS, "const N, M[2]; bool x", 0,
     "typeInt(1)@0-5 declParameter(N,0)@6-7 typeInt(1)@0-7 exprNar(2)@11-12 typeArrayOfSize(0)@10-13 declParameter(M,0)@9-13 typeBool(0)@15-19 typeDuplicate@15-19 declParameter(x,1)@15-21 typePop@0-21"},
    // Comma lists of conditions fold to the left into one conjunction; an
    // invariant stays on the stack, a guard goes to the edge.
    {S_INVARIANT, "x < 5, y < 3, z < 2", 0,
     "exprId(x)@0-1 exprNar(5)@4-5 exprBinary(20)@0-5 exprId(y)@7-8 exprNar(3)@11-12 exprBinary(20)@7-12 exprBinary(10)@0-12 exprId(z)@14-15 exprNar(2)@18-19 exprBinary(20)@14-19 exprBinary(10)@0-19"},
    {S_GUARD, "a, b, c", 0,
     "exprId(a)@0-1 exprId(b)@3-4 exprBinary(10)@0-4 exprId(c)@6-7 exprBinary(10)@0-7 procGuard@0-7"},
    {S_GUARD, "a =< 1, b => 2", 0,
     "exprId(a)@0-1 exprNar(1)@5-6 exprBinary(21)@0-6 exprId(b)@8-9 exprNar(2)@13-14 exprBinary(24)@8-14 exprBinary(10)@0-14 procGuard@0-14"},
    {S_ASSIGN, "x := 0, y = 1", 0,
     "exprId(x)@0-1 exprNar(0)@5-6 exprAssignment(40)@0-6 exprId(y)@8-9 exprNar(1)@12-13 exprAssignment(40)@8-13 exprComma@0-13 procUpdate@0-13"},
    {S_INST, "P1 := P(1); P2 = P(2);", 0,
     "instantiationBegin(P1,0,P)@0-7 exprNar(1)@8-9 instantiationEnd(P1,0,P,1)@0-11 instantiationBegin(P2,0,P)@12-18 exprNar(2)@19-20 instantiationEnd(P2,0,P,1)@12-22"},
    {S_INST, "", 0, ""},
    // A whole model: declarations, then instantiations, then the system
    // line, and done at the end.
    {S_XTA, "const N 1; process P(const k) { clock x; state A { x < k }; init A; } P1 := P(N); system P1 < P;", 0,
     "typeInt(1)@0-5 typeDuplicate@6-7 exprNar(1)@8-9 declVar(N,1)@6-9 typePop@0-9 typeInt(1)@21-26 declParameter(k,0)@27-28 procBegin(P)@11-31 typeClock@32-37 typeDuplicate@38-39 declVar(x,0)@38-39 typePop@32-40 exprId(x)@51-52 exprId(k)@55-56 exprBinary(20)@51-56 procState(A,1)@47-58 procStateInit(A)@60-67 procEnd@31-67 instantiationBegin(P1,0,P)@70-77 exprId(N)@78-79 instantiationEnd(P1,0,P,1)@70-81 process(P1)@89-91 incProcPriority@92-93 process(P)@94-95 done@0-96"},
    {S_XTA, "int x; process P { state A; init A; } int y; P1 := P(); system P1;", 0,
     "typeInt(0)@0-3 typeDuplicate@4-5 declVar(x,0)@4-5 typePop@0-6 procBegin(P)@7-18 procState(A,0)@25-26 procStateInit(A)@28-35 procEnd@18-35 typeInt(0)@38-41 typeDuplicate@42-43 declVar(y,0)@42-43 typePop@38-44 instantiationBegin(P1,0,P)@45-52 instantiationEnd(P1,0,P,0)@45-55 process(P1)@63-65 done@0-66"},
};

const Case templates[] = {
    // Parentheses are optional; the parameters come before procBegin.
    {S_DECLARATION, "process P { state A; init A; } process Q() { state B; init B; }", 0,
     "procBegin(P)@0-11 procState(A,0)@18-19 procStateInit(A)@21-28 procEnd@11-28 procBegin(Q)@31-44 procState(B,0)@51-52 procStateInit(B)@54-61 procEnd@44-61"},
    {S_DECLARATION, "process P(int a, b; const N) { state A; init A; }", 0,
     "typeInt(0)@10-13 typeDuplicate@10-13 declParameter(a,1)@10-15 typeDuplicate@10-15 declParameter(b,1)@10-18 typePop@10-18 typeInt(1)@20-25 declParameter(N,0)@26-27 procBegin(P)@0-30 procState(A,0)@37-38 procStateInit(A)@40-47 procEnd@30-47"},
    {S_DECLARATION, "process P { state A {x < 5, y < 3, z < 2}; init A; trans A -> A { guard a, b, c; }; }", 0,
     "procBegin(P)@0-11 exprId(x)@21-22 exprNar(5)@25-26 exprBinary(20)@21-26 exprId(y)@28-29 exprNar(3)@32-33 exprBinary(20)@28-33 exprBinary(10)@21-33 exprId(z)@35-36 exprNar(2)@39-40 exprBinary(20)@35-40 exprBinary(10)@21-40 procState(A,1)@18-41 procStateInit(A)@43-50 procEdgeBegin(A,A,1,)@57-63 exprId(a)@72-73 exprId(b)@75-76 exprBinary(10)@72-76 exprId(c)@78-79 exprBinary(10)@72-79 procGuard@72-79 procEdgeEnd(A,A)@57-80 procEnd@11-83"},
    // Marks, labels in order, and edges that repeat the last source.
    {S_DECLARATION, "process P { state A, B; urgent A; commit B; init A; trans A -> B { guard x =< 5; sync c?; assign x := 0; }, -> A {}, B -> A { sync d!; }, -> B {}; }", 0,
     "procBegin(P)@0-11 procState(A,0)@18-19 procState(B,0)@21-22 procStateUrgent(A)@31-32 procStateCommit(B)@41-42 procStateInit(A)@44-51 procEdgeBegin(A,B,1,)@58-64 exprId(x)@73-74 exprNar(5)@78-79 exprBinary(21)@73-79 procGuard@73-79 exprId(c)@86-87 procSync(0)@86-88 exprId(x)@97-98 exprNar(0)@102-103 exprAssignment(40)@97-103 procUpdate@97-103 procEdgeEnd(A,B)@58-104 procEdgeBegin(A,A,1,)@108-112 procEdgeEnd(A,A)@108-114 procEdgeBegin(B,A,1,)@117-123 exprId(d)@131-132 procSync(1)@131-133 procEdgeEnd(B,A)@117-134 procEdgeBegin(B,B,1,)@138-142 procEdgeEnd(B,B)@138-144 procEnd@11-146"},
};

// What the old syntax does not have, and what its recovery points keep.
const Case malformed[] = {
    {S_DECLARATION, "const N = 5;", 0,
     "typeInt(1)@0-5 typeDuplicate@6-7 error($syntax_error: $unexpected T_ASSIGNMENT)@8-9"},
    {S_DECLARATION, "const int N = 1;", 0,
     "error($syntax_error: $unexpected T_INT)@6-9"},
    {S_DECLARATION, "const ; int y;", 0,
     "error($syntax_error: $unexpected ';')@6-7 typeInt(0)@8-11 typeDuplicate@12-13 declVar(y,0)@12-13 typePop@8-14"},
    {S_DECLARATION, "int f() { return 0; }", -1,
     "typeInt(0)@0-3 typeDuplicate@4-5 declVar(f,0)@4-5 error($syntax_error: $unexpected '(', $expecting ';' $or ',')@5-6"},
    {S_DECLARATION, "typedef int T;", -1,
     "error($syntax_error: $unexpected T_ID, $expecting $end)@0-7"},
    {S_DECLARATION, "chan priority a;", -1,
     "typeChannel(0)@0-4 error($syntax_error: $unexpected T_PRIORITY)@5-13"},
    {S_XTA, "int x; system P; progress { x; }", -1,
     "typeInt(0)@0-3 typeDuplicate@4-5 declVar(x,0)@4-5 typePop@0-6 process(P)@14-15 done@0-16 error($syntax_error: $unexpected T_ID, $expecting $end)@17-25"},
    {S_XTA, "int x; before_update { x = 1 } system P;", -1,
     "typeInt(0)@0-3 typeDuplicate@4-5 declVar(x,0)@4-5 typePop@0-6 error($syntax_error: $unexpected '{', $expecting T_ASSIGNMENT)@21-22"},
    // A broken instantiation resumes with the next one.
    {S_XTA, "x = P(); bad; Q = P(); system P;", 0,
     "instantiationBegin(x,0,P)@0-5 instantiationEnd(x,0,P,0)@0-8 error($syntax_error: $unexpected ';', $expecting T_ASSIGNMENT)@12-13 instantiationBegin(Q,0,P)@14-19 instantiationEnd(Q,0,P,0)@14-22 process(P)@30-31 done@0-32"},
    // A broken header still begins the template, as "_" when even the
    // name is broken.
    {S_DECLARATION, "process 1 { state A; init A; }", 0,
     "error($syntax_error: $unexpected T_NAT)@8-9 procBegin(_)@0-11 procState(A,0)@18-19 procStateInit(A)@21-28 procEnd@11-28"},
    {S_DECLARATION, "process P x { state A; init A; }", 0,
     "error($syntax_error: $unexpected T_ID, $expecting '(' $or '{')@10-11 procBegin(P)@0-13 procState(A,0)@20-21 procStateInit(A)@23-30 procEnd@13-30"},
    {S_DECLARATION, "process P(int) { state A; init A; }", 0,
     "typeInt(0)@10-13 typeDuplicate@10-13 error($syntax_error: $unexpected ')')@13-14 procBegin(P)@0-16 procState(A,0)@23-24 procStateInit(A)@26-33 procEnd@16-33"},
    {S_DECLARATION, "process P(int a) x { state A; init A; }", 0,
     "typeInt(0)@10-13 typeDuplicate@10-13 declParameter(a,1)@10-15 typePop@10-15 error($syntax_error: $unexpected T_ID, $expecting '{')@17-18 procBegin(P)@0-20 procState(A,0)@27-28 procStateInit(A)@30-37 procEnd@20-37"},
    {S_PARAMETERS, "int &a", -1,
     "typeInt(0)@0-3 typeDuplicate@0-3 error($syntax_error: $unexpected '&')@4-5"},
    // The state list and the edge list recover at their ';'.
    {S_DECLARATION, "process P { int x state A; init A; }", 0,
     "procBegin(P)@0-11 typeInt(0)@12-15 typeDuplicate@16-17 declVar(x,0)@16-17 error($syntax_error: $unexpected T_STATE, $expecting ';' $or ',')@18-23 procStateInit(A)@27-34 procEnd@11-34"},
    {S_DECLARATION, "process P { state A; init A; trans A B; }", 0,
     "procBegin(P)@0-11 procState(A,0)@18-19 procStateInit(A)@21-28 error($syntax_error: $unexpected T_ID, $expecting T_ARROW)@37-38 procEnd@11-39"},
    {S_DECLARATION, "process P { state A; init A; trans A -u-> B {}; }", 0,
     "procBegin(P)@0-11 procState(A,0)@18-19 procStateInit(A)@21-28 error($syntax_error: $unexpected T_UNCONTROL_ARROW, $expecting T_ARROW)@37-41 procEnd@11-47"},
    // An invariant keeps the condition read before an error.
    {S_DECLARATION, "process P { state A {x < , }; init A; }", 0,
     "procBegin(P)@0-11 exprId(x)@21-22 error($syntax_error: $unexpected ',')@25-26 procState(A,1)@18-28 procStateInit(A)@30-37 procEnd@11-37"},
    // A guard keeps the conditions read before an error.  An empty one
    // loses the rest of the edge list, whose '}' then closes the template,
    // and the stray '; }' after it end the parse.  Edges have no select
    // label.
    {S_DECLARATION, "process P { state A; init A; trans A -> B { guard a, b c; sync c!; }, -> C { guard ; }; }", -1,
     "procBegin(P)@0-11 procState(A,0)@18-19 procStateInit(A)@21-28 procEdgeBegin(A,B,1,)@35-41 exprId(a)@50-51 exprId(b)@53-54 exprBinary(10)@50-54 error($syntax_error: $unexpected T_ID, $expecting ';' $or ',')@55-56 procGuard@50-56 exprId(c)@63-64 procSync(1)@63-65 procEdgeEnd(A,B)@35-66 procEdgeBegin(A,C,1,)@70-74 error($syntax_error: $unexpected ';')@83-84 procEnd@11-84"},
    {S_DECLARATION, "process P { state A; init A; trans A -> B { select i : int[0,1]; }; }", -1,
     "procBegin(P)@0-11 procState(A,0)@18-19 procStateInit(A)@21-28 procEdgeBegin(A,B,1,)@35-41 error($syntax_error: $unexpected T_ID, $expecting '}')@44-50 procEnd@11-64"},
};

TEST(OldSyntax, DeclarationsParametersConditionsAndWholeModels)
{
    CHECK_TABLE(declarations);
}

TEST(OldSyntax, TemplatesLocationsAndEdges)
{
    CHECK_TABLE(templates);
}

TEST(OldSyntax, SyntaxErrorsAndRecovery)
{
    CHECK_TABLE(malformed);
}

TEST(OldSyntax, OldFormsAreSyntaxErrorsInTheNewSyntax)
{
    EXPECT_EQ(std::vector<std::string>{"$syntax_error: $unexpected T_ID"},
              parsePart(S_DECLARATION, "const N 5;").errors);
    EXPECT_EQ(std::vector<std::string>{"$syntax_error: $unexpected ',', $expecting $end"},
              parsePart(S_GUARD, "a, b").errors);
    EXPECT_EQ(std::vector<std::string>{"$syntax_error: $unexpected ',', $expecting $end"},
              parsePart(S_INVARIANT, "x < 1, y < 2").errors);
    EXPECT_EQ(std::vector<std::string>{"$syntax_error: $unexpected '{', $expecting '('"},
              parsePart(S_XTA_PROCESS, "process P { state A; init A; }").errors);
    // A single template text has no old form.
    EXPECT_EQ(-1, parseOldPart(S_XTA_PROCESS, "process P { state A; init A; }").result);
}

// The same model written in both syntaxes: the builder cannot tell them
// apart.
struct Pair {
    ParsePart part;
    const char* oldText;
    const char* newText;
};

const Pair pairs[] = {
    {S_XTA, twins::oldModel, twins::newModel},
    // The element texts of an XML document.
    {S_DECLARATION, "const N 3; int a[N]; clock x;", "const int N = 3; int a[N]; clock x;"},
    {S_PARAMETERS, "const id, n", "const int id, const int n"},
    {S_INVARIANT, "x =< 3, y < 2", "x <= 3 && y < 2"},
    {S_GUARD, "x => 1, a[0] == 2, b", "x >= 1 && a[0] == 2 && b"},
    {S_ASSIGN, "x := 0, a[1] := a[0] + 1", "x = 0, a[1] = a[0] + 1"},
    {S_INST, "P1 := P(1, 2);", "P1 = P(1, 2);"},
    {S_SYSTEM, "system P1, P2 < P3;", "system P1, P2 < P3;"},
};

TEST(OldSyntax, PairsOfTheSameModelGiveTheSameCalls)
{
    for (const Pair& pair : pairs) {
        RecordingBuilder older;
        RecordingBuilder newer;
        EXPECT_EQ(0, parseXTAPart(pair.oldText, &older, false, pair.part, ""));
        EXPECT_EQ(0, parseXTAPart(pair.newText, &newer, true, pair.part, ""));
        EXPECT_TRUE(older.errors.empty()) << older.joined();
        EXPECT_TRUE(newer.errors.empty()) << newer.joined();
        EXPECT_EQ(callsWithoutSpans(newer), callsWithoutSpans(older)) << pair.oldText;
    }
}

TEST(OldSyntax, TypedParameterGroupsDifferOnlyInTheCopiesOfTheGroupType)
{
    // int a, b (by reference) against int &a, int &b: the old group pushes
    // its type once and declares copies of it, the new list pushes one type
    // per name; the parameters declared are the same.
    RecordingBuilder older;
    RecordingBuilder newer;
    EXPECT_EQ(0, parseXTAPart("int a, b", &older, false, S_PARAMETERS, ""));
    EXPECT_EQ(0, parseXTAPart("int &a, int &b", &newer, true, S_PARAMETERS, ""));
    EXPECT_EQ("typeInt(0) typeDuplicate declParameter(a,1) typeDuplicate declParameter(b,1) typePop",
              callsWithoutSpans(older));
    EXPECT_EQ("typeInt(0) declParameter(a,1) typeInt(0) declParameter(b,1)", callsWithoutSpans(newer));
}

} // namespace
