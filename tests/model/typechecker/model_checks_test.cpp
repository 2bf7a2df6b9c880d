// Whole models with one fault each: the exact messages the check records
// and the text their spans cover.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"

using namespace NARV;
using tctest::Report;

namespace {

// Feeds small model texts to the parser and checker and compares the recorded errors and warnings,
// each with the text it covers, against exact lists. Each ModelCase row becomes one run of the
// single OneFault body, which puts GLOBALS in front of the row's text, loads the result through
// the fixture and compares. The helpers process and declarations wrap a fragment into a complete
// model, so a row shows little more than the construct it tests. The rows use the names declared
// in GLOBALS, and GLOBALS itself must check cleanly, because a report on it would turn up in every
// row. Progress measures get a test of their own, which hands them to a checker directly.
const std::string GLOBALS =
    "clock x, y;\n"
    "int i, j;\n"
    "bool b1;\n"
    "chan c;\n"
    "broadcast chan bc;\n"
    "urgent chan uc;\n"
    "int a[4];\n";

// e3 calls e2 calls e1, which changes i; p3 calls p2 calls p1, which reads
// it.
const std::string CHANGING_CHAIN =
    "int e1() { i = 1; return 1; }\nint e2() { return e1(); }\nint e3() { return e2() + 1; }\n";
// Has the same depth as CHANGING_CHAIN, so rows using the pair differ in outcome only through what
// the innermost function does to i: a guard e3() > 0 is an error, while p3() > 0 passes.
const std::string READING_CHAIN =
    "int p1() { return i; }\nint p2() { return p1(); }\nint p3() { return p2() + 1; }\n";

// One row of a suite. The rows are brace-initialised by position, so the member order here must
// match them. Two empty lists mean that the text has to load without any report.
struct ModelCase {
    // The suites pass no name generator, so googletest numbers the tests by row and this name
    // reaches the output only through PrintTo.
    const char* name;
    std::string text;  // appended to GLOBALS
    // Compared as a vector, so both the number and the order of the reports count. A row with an
    // entry here also expects the load to fail.
    std::vector<Report> errors;
    // Warnings alone leave the load successful: a row with an empty errors list and one warning
    // still expects ok to be true.
    std::vector<Report> warnings;
};

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ModelCase. Without it a failing row would be shown as a dump of the struct's bytes.
void PrintTo(const ModelCase& c, std::ostream* out)
{
    *out << c.name;
}

// A template around the given body parts.
std::string process(const std::string& locals, const std::string& states, const std::string& transitions = "")
{
    // The init line is fixed, so states must name a location A. It is pasted in as it stands and
    // may therefore carry an invariant, as in "A { x > 3 }". With no transitions the whole trans
    // clause is dropped; with "A -> B { }" the line becomes "trans A -> B { };".
    return "process P() {\n" + locals + "\nstate " + states + ";\ninit A;\n" +
           (transitions.empty() ? "" : "trans " + transitions + ";\n") + "}\nsystem P;\n";
}

// Completes a text of declarations with the smallest process and its system line. The declarations
// come first, so a report in such a row stems from them and not from the process.
std::string declarations(const std::string& text)
{
    return text + "\n" + process("", "A");
}

// Holds no state and only ties the row type to the test. Each row loads a model of its own, so
// reports cannot leak from one row into the next.
class OneFault : public ::testing::TestWithParam<ModelCase> {};

// One body serves every suite below, so a new case needs only a new row. A row without faults is
// just as useful: it pins that the checker accepts the construct.
TEST_P(OneFault, IsRecordedWithItsSpan)
{
    const ModelCase& c = GetParam();
    // The joined string is what gets parsed and also what Loaded keeps, so the spans are cut from
    // the very text their offsets refer to.
    tctest::Loaded loaded = tctest::loadText(GLOBALS + c.text);
    // These are EXPECT checks and not ASSERT ones, so a row with wrong errors still shows its
    // warnings and its load result.
    EXPECT_EQ(c.errors, loaded.errors());
    EXPECT_EQ(c.warnings, loaded.warnings());
    // Ties the return value to the error list in both directions: a load fails exactly when the
    // row expects errors, and warnings play no part.
    EXPECT_EQ(c.errors.empty(), loaded.ok);
}

// A report on a named type can cover the type's definition and not its use: "meta C mc" is
// reported at "clock", the text behind the typedef. A bound can also collect two reports: b1 is
// neither an integer nor constant and gets both, in that order, while the constant B gets only the
// first. A bound that fails to type, such as c + 1, gets the type error alone.
INSTANTIATE_TEST_SUITE_P(
    DeclaredTypes, OneFault,
    ::testing::Values(
        ModelCase{"MetaChannel", declarations("meta chan mc;"),
                  {{"$This_type_cannot_be_declared_const_or_meta", "meta chan"}}, {}},
        ModelCase{"MetaClockThroughName", declarations("typedef clock C;\nmeta C mc;"),
                  {{"$This_type_cannot_be_declared_const_or_meta", "clock"}}, {}},
        ModelCase{"UrgentInt", declarations("urgent int ui;"),
                  {{"$Prefix_urgent_only_allowed_for_locations_and_channels", "urgent int"}}, {}},
        ModelCase{"BroadcastBool", declarations("broadcast bool bb;"),
                  {{"$Prefix_broadcast_only_allowed_for_channels", "broadcast bool"}}, {}},
        ModelCase{"VariableBound", declarations("int n = 2;\nint[0, n] bad;"),
                  {{"$Must_be_computable_at_compile_time", "n"}}, {}},
        ModelCase{"ConstantBoolBound", declarations("const bool B = true;\nint[0, B] bad;"),
                  {{"$Integer_expected", "B"}}, {}},
        ModelCase{"VariableBoolBound", declarations("int[0, b1] bad;"),
                  {{"$Integer_expected", "b1"}, {"$Must_be_computable_at_compile_time", "b1"}}, {}},
        ModelCase{"BoundThatDoesNotType", declarations("int[0, c + 1] bad;"), {{"$Type_error", "c + 1"}}, {}},
        ModelCase{"ArraysOverScalarsAndRanges", declarations("typedef scalar[2] S2;\nint ok1[S2];\nint ok2[int[1,3]];"),
                  {}, {}}));

// Reports on a single element cover its value without the field name, so "a: 2" is reported at
// "2". In {1, a: 2} the 1 already fills a, so the named 2 is a duplicate, and the list is then
// also incomplete because b and c have no value. {b: 5, 6} has two values for three fields and is
// incomplete whichever slot the 6 takes. A one-element list is accepted for int[0,5] but not for
// const int, where even the first element is one too many.
INSTANTIATE_TEST_SUITE_P(
    Variables, OneFault,
    ::testing::Values(
        ModelCase{"InitialiserFromVariable", declarations("int k0 = i;"),
                  {{"$Must_be_computable_at_compile_time", "i"}}, {}},
        ModelCase{"InitialiserFromConstants", declarations("const int K = 2;\nint k1 = K * 3;"), {}, {}},
        ModelCase{"RecordMissingField",
                  declarations("typedef struct { int a; int b; int c; } R3;\nR3 r = {b: 5, 6};"),
                  {{"$Incomplete_initialiser", "{b: 5, 6}"}}, {}},
        ModelCase{"RecordFieldTwice", declarations("typedef struct { int a; int b; int c; } R3;\nR3 r = {1, a: 2};"),
                  {{"$Multiple_initialisers_for_field", "2"}, {"$Incomplete_initialiser", "{1, a: 2}"}}, {}},
        ModelCase{"RecordUnknownField",
                  declarations("typedef struct { int a; int b; int c; } R3;\nR3 r = {d: 1, 2};"),
                  {{"$Unknown_field", "1"}, {"$Incomplete_initialiser", "{d: 1, 2}"}}, {}},
        ModelCase{"RecordTooLong", declarations("typedef struct { int a; int b; int c; } R3;\nR3 r = {1, 2, 3, 4};"),
                  {{"$Too_many_elements_in_initialiser", "4"}}, {}},
        ModelCase{"RecordFilled", declarations("typedef struct { int a; bool b; } R2;\nR2 r = {b: true, a: 1};"), {},
                  {}},
        ModelCase{"ConstantWithList", declarations("const int ci = {1};"),
                  {{"$Too_many_elements_in_initialiser", "1"}}, {}},
        ModelCase{"RangedIntWithLongList", declarations("int iv = {1, 2};"),
                  {{"$Too_many_elements_in_initialiser", "2"}}, {}},
        ModelCase{"RangedIntWithList", declarations("int[0,5] iv = {1};"), {}, {}},
        ModelCase{"ArrayFromScalar", declarations("int arr[2] = 3;"), {{"$Invalid_initialiser", "3"}}, {}},
        ModelCase{"ArrayWithFieldName", declarations("int arr[2] = {f: 1, 2};"),
                  {{"$Field_name_not_allowed_in_array_initialiser", "1"}}, {}},
        ModelCase{"ArrayOfRecords",
                  declarations("typedef struct { int a; bool b; } R2;\nR2 rs[2] = {{1, true}, {2}};"),
                  {{"$Incomplete_initialiser", "{2}"}}, {}}));

// A local initialiser may read a variable, which a global one may not, but it may not change one.
// A missing return is reported at the closing brace of the body. A statement without effect is
// only a warning, whereas a bare channel is an error. In the last row r3 passes j by reference to
// r2, which passes it on to r1, where it is written; the call r3() is therefore not computable at
// compile time, although r3 itself contains no assignment.
INSTANTIATE_TEST_SUITE_P(
    Functions, OneFault,
    ::testing::Values(
        ModelCase{"ClockResult", declarations("clock fc() { return 0; }"), {{"$Invalid_return_type", "clock"}}, {}},
        ModelCase{"ConstResult", declarations("const int fk() { return 1; }"),
                  {{"$Invalid_return_type", "const int"}}, {}},
        ModelCase{"RecordResult", declarations("typedef struct { int a; } RA;\nRA fr() { RA v = {1}; return v; }"), {},
                  {}},
        ModelCase{"NoReturn", declarations("int nf() { i = 1; }"), {{"$Return_statement_expected", "}"}}, {}},
        ModelCase{"ReturnOfClock", declarations("int rf() { return x; }"), {{"$Incompatible_argument", "x"}}, {}},
        ModelCase{"LocalInitialiserWithEffect", declarations("void vf() { int l = i++; }"),
                  {{"$Initialiser_must_be_side-effect_free", "i++"}}, {}},
        ModelCase{"LocalInitialiserFromVariable", declarations("void vf() { int l = i; l = j; }"), {}, {}},
        ModelCase{"ClockCondition", declarations("void vf() { if (x) { i = 1; } }"),
                  {{"$Boolean_expected", "x"}}, {}},
        ModelCase{"ChannelLoopCondition", declarations("void vf() { while (c) { i++; } }"),
                  {{"$Boolean_expected", "c"}}, {}},
        ModelCase{"ClockDoCondition", declarations("void vf() { do { i++; } while (x); }"),
                  {{"$Boolean_expected", "x"}}, {}},
        ModelCase{"ClockForCondition", declarations("void vf() { for (i = 0; x; i++) { j++; } }"),
                  {{"$Boolean_expected", "x"}}, {}},
        ModelCase{"AssertWithEffect", declarations("void vf() { assert i++ > 0; }"),
                  {{"$Assertion_must_be_side-effect_free", "i++ > 0"}}, {}},
        ModelCase{"IterationOverConstInt", declarations("void vf() { for (k : const int) { i++; } }"),
                  {{"$Range_expected", "const int"}}, {}},
        // The loop variable's own const node stands at the loop's head.
        ModelCase{"IterationOverBool", declarations("void vf() { for (k : bool) { i++; } }"),
                  {{"$Scalar_set_or_integer_expected", "for (k : bool)"}}, {}},
        ModelCase{"IterationOverRange", declarations("void vf() { for (k : int[0,3]) { a[k] = 0; } }"), {}, {}},
        ModelCase{"ChannelStatement", declarations("void vf() { c; }"),
                  {{"$Invalid_assignment_expression", "c"}}, {}},
        ModelCase{"StatementWithoutEffect", declarations("void vf() { i + 1; }"), {},
                  {{"$Expression_does_not_have_any_effect", "i + 1"}}},
        ModelCase{"ReferenceParameterOfVoid", declarations("typedef void V;\nvoid rv(V &v) { }"),
                  {{"$Reference_to_this_type_not_allowed", "V &v"}}, {}},
        // Effects are found through chains of calls, however long.
        ModelCase{"GuardCallsAChainThatChanges",
                  CHANGING_CHAIN + process("", "A, B", "A -> B { guard e3() > 0; }"),
                  {{"$Guard_must_be_side-effect_free", "e3() > 0"}}, {}},
        ModelCase{"GuardCallsAChainThatReads", READING_CHAIN + process("", "A, B", "A -> B { guard p3() > 0; }"),
                  {}, {}},
        ModelCase{"StatementCallsAChainThatChanges", declarations(CHANGING_CHAIN + "void vf() { e3(); }"), {}, {}},
        ModelCase{"StatementCallsAChainThatReads", declarations(READING_CHAIN + "void vf() { p3(); }"), {},
                  {{"$Expression_does_not_have_any_effect", "p3()"}}},
        ModelCase{"ReferenceArgumentThroughAChain",
                  declarations("void r1(int &v) { v = 1; }\nvoid r2(int &w) { r1(w); }\n"
                               "int r3() { r2(j); return 0; }\nint v = r3();"),
                  {{"$Must_be_computable_at_compile_time", "r3()"}}, {}}));

// Which message appears depends on how an expression is typed: x > 3 is a guard and so no
// invariant, and x != 3 is a constraint and so no guard. For a receiver on a channel that is both
// urgent and broadcast, only the urgent message is recorded. In an update list just the part
// without effect is reported, whether j stands before or after i++. As an update, i == 1 is merely
// a warning, but the clock guard x > 1 is an error.
INSTANTIATE_TEST_SUITE_P(
    Templates, OneFault,
    ::testing::Values(
        ModelCase{"GuardAsInvariant", process("", "A { x > 3 }"),
                  {{"$Expression_of_type (guard) $cannot_be_used_as_an_invariant", "x > 3"}}, {}},
        ModelCase{"InvariantWithEffect", process("", "A { (i = 1) > 0 }"),
                  {{"$Invariant_must_be_side-effect_free", "(i = 1) > 0"}}, {}},
        ModelCase{"ConstraintAsGuard", process("", "A, B", "A -> B { guard x != 3; }"),
                  {{"$Expression_of_type (constraint) $cannot_be_used_as_a_guard", "x != 3"}}, {}},
        ModelCase{"GuardWithEffect", process("", "A, B", "A -> B { guard i++ > 0; }"),
                  {{"$Guard_must_be_side-effect_free", "i++ > 0"}}, {}},
        ModelCase{"SyncOnInteger", process("", "A, B", "A -> B { sync i!; }"), {{"$Channel_expected", "i"}}, {}},
        ModelCase{"SyncWithEffect", "chan cs[3];\n" + process("", "A, B", "A -> B { sync cs[i++]!; }"),
                  {{"$Synchronisation_must_be_side-effect_free", "cs[i++]!"}}, {}},
        ModelCase{"UrgentWithClockGuard", process("", "A, B", "A -> B { guard x > 1; sync uc!; }"),
                  {{"$Clock_guards_are_not_allowed_on_urgent_edges", "uc!"}}, {}},
        ModelCase{"BroadcastReceiverWithClockGuard", process("", "A, B", "A -> B { guard x > 1; sync bc?; }"),
                  {{"$Clock_guards_are_not_allowed_on_broadcast_receivers", "bc?"}}, {}},
        ModelCase{"UrgentBroadcastReceiverWithClockGuard",
                  "urgent broadcast chan ubc;\n" + process("", "A, B", "A -> B { guard x > 1; sync ubc?; }"),
                  {{"$Clock_guards_are_not_allowed_on_urgent_edges", "ubc?"}}, {}},
        ModelCase{"BroadcastReceiverWithIntegerGuard", process("", "A, B", "A -> B { guard i > 1; sync bc?; }"), {},
                  {}},
        ModelCase{"BroadcastSenderWithClockGuard", process("", "A, B", "A -> B { guard x > 1; sync bc!; }"), {},
                  {}},
        ModelCase{"UpdateWithoutEffect", process("", "A, B", "A -> B { assign x + 1; }"), {},
                  {{"$Expression_does_not_have_any_effect", "x + 1"}}},
        ModelCase{"BoolUpdate", process("", "A, B", "A -> B { assign i == 1; }"), {},
                  {{"$Expression_does_not_have_any_effect", "i == 1"}}},
        ModelCase{"UpdateListWithoutEffect", process("", "A, B", "A -> B { assign i++, j; }"), {},
                  {{"$Expression_does_not_have_any_effect", "j"}}},
        ModelCase{"UpdateListLeftWithoutEffect", process("", "A, B", "A -> B { assign j, i++; }"), {},
                  {{"$Expression_does_not_have_any_effect", "j"}}},
        ModelCase{"ChannelUpdate", process("", "A, B", "A -> B { assign c; }"),
                  {{"$Invalid_assignment_expression", "c"}}, {}},
        ModelCase{"GuardUpdate", process("", "A, B", "A -> B { assign x > 1; }"),
                  {{"$Invalid_assignment_expression", "x > 1"}}, {}},
        ModelCase{"EdgeWithoutLabels", process("", "A, B", "A -> B { }"), {}, {}}));

// An argument for a reference must be a fixed variable of the same range: a[i] and a small of
// int[0,3] passed for int[0,5] are both refused. With a[i++] only the side effect is reported.
// Channel kinds match in one direction: a plain channel is accepted for an urgent parameter, a
// broadcast one is not accepted for a plain parameter. Naming T itself in the system line leaves k
// free, so k needs a bounded range. If k sizes an array, the report covers the parameter's type,
// "const int[0,2]", and not the array.
INSTANTIATE_TEST_SUITE_P(
    InstancesAndProcesses, OneFault,
    ::testing::Values(
        ModelCase{"ValueFromVariable",
                  "process T(const int k) { state A; init A; }\nT1 = T(i);\nsystem T1;\n",
                  {{"$Incompatible_argument", "i"}}, {}},
        ModelCase{"ReferenceFromConstant",
                  "process T(int &r) { state A; init A; }\nT1 = T(1);\nsystem T1;\n",
                  {{"$Incompatible_argument", "1"}}, {}},
        ModelCase{"ReferenceFromIndexedVariable",
                  "process T(int &r) { state A; init A; }\nT1 = T(a[i]);\nsystem T1;\n",
                  {{"$Incompatible_argument", "a[i]"}}, {}},
        ModelCase{"ReferenceOfOtherRange",
                  "int[0,3] small;\nprocess T(int[0,5] &r) { state A; init A; }\nT1 = T(small);\nsystem T1;\n",
                  {{"$Incompatible_argument", "small"}}, {}},
        ModelCase{"ArgumentWithEffect",
                  "process T(int &r) { state A; init A; }\nT1 = T(a[i++]);\nsystem T1;\n",
                  {{"$Argument_must_be_side-effect_free", "a[i++]"}}, {}},
        ModelCase{"BroadcastForPlainChannel",
                  "process T(chan &h) { state A; init A; }\nT1 = T(bc);\nsystem T1;\n",
                  {{"$Incompatible_argument", "bc"}}, {}},
        ModelCase{"PlainForUrgentChannel",
                  "process T(urgent chan &h) { state A; init A; }\nT1 = T(c);\nsystem T1;\n", {}, {}},
        ModelCase{"FreeParameterWithoutRange", "process T(const int k) { state A; init A; }\nsystem T;\n",
                  {{"$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar", "const int"}}, {}},
        ModelCase{"FreeParameterSizingAnArray",
                  "process T(const int[0,2] k) { int ka[k + 1]; state A; init A; }\nsystem T;\n",
                  {{"$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_declaration_"
                    "or_select_expression",
                    "const int[0,2]"}},
                  {}},
        ModelCase{"FreeParameterBounded", "process T(const int[0,2] k) { state A; init A; }\nsystem T;\n", {}, {}}));

// Only typed: the checker's construction checks them once.
INSTANTIATE_TEST_SUITE_P(
    UpdateChains, OneFault,
    ::testing::Values(ModelCase{"Before", "before_update { c + 1 }\n" + process("", "A"),
                                {{"$Type_error", "c + 1"}}, {}},
                      ModelCase{"After", "after_update { i = x }\n" + process("", "A"),
                                {{"$Incompatible_types", "i = x"}}, {}},
                      ModelCase{"Clean", "before_update { i = 0 }\nafter_update { j++, x = 0 }\n" + process("", "A"),
                                {}, {}}));

// The span is the smallest faulty part: for cs[i] only the index i is reported, as cs itself is a
// proper channel array. The array a is refused because its elements are integers, while cs[2][3]
// is accepted whole although it has two dimensions.
INSTANTIATE_TEST_SUITE_P(
    ChannelPriorities, OneFault,
    ::testing::Values(ModelCase{"DefaultGroup", "chan priority c < default;\n" + process("", "A"), {}, {}},
                      ModelCase{"Integer", "chan priority c, i;\n" + process("", "A"),
                                {{"$Channel_expected", "i"}}, {}},
                      ModelCase{"VariableIndex", "chan cs[3];\nchan priority cs[i] < c;\n" + process("", "A"),
                                {{"$Must_be_computable_at_compile_time", "i"}}, {}},
                      ModelCase{"ConstantIndex", "chan cs[3];\nchan priority cs[1] < c;\n" + process("", "A"), {},
                                {}},
                      // A whole array stands for each of its channels.
                      ModelCase{"WholeArray", "chan cs[2][3];\nchan priority cs < c;\n" + process("", "A"), {}, {}},
                      ModelCase{"ArrayOfIntegers", "chan priority a < c;\n" + process("", "A"),
                                {{"$Channel_expected", "a"}}, {}}));

} // namespace

namespace {

// Loading alone must leave these measures unreported, so the test first asserts a clean load and
// then visits each measure by hand.
TEST(ProgressMeasures, CheckedOnlyWhenPresentedToTheChecker)
{
    // Three measures, written as guard : measure. The first has a clock as its measure, the second
    // a clock comparison as its guard, and the third is valid, so two reports are due.
    tctest::Loaded loaded = tctest::loadText(GLOBALS + "process P() { state A; init A; }\nsystem P;\n"
                                                       "progress { i > 0 : x; x > 1 : i; b1 : i + j; }\n");
    // The model's walk does not reach them.
    ASSERT_TRUE(loaded.ok) << ::testing::PrintToString(loaded.errors());
    // Taken by reference, since the last expectation reads a type from the model's own records
    // after the visits; a copy of the list would leave those records out of the test.
    std::list<progress_t>& measures = loaded.model->getGlobals().progressMeasures;
    // Must stop the test on a mismatch, because back() further down is undefined on an empty list.
    ASSERT_EQ(3u, measures.size());
    // The checker is given the model and records its findings there, which is why loaded.errors()
    // sees them although this checker was made after the load.
    TypeChecker checker(loaded.model.get());
    for (progress_t& measure : measures) {
        checker.visitProgressMeasure(measure);
    }
    // The order follows the visits. The first measure's guard i > 0 and the second's measure i
    // draw no report, so each of the two yields exactly one.
    EXPECT_EQ((std::vector<Report>{{"$Progress_measure_must_evaluate_to_a_value", "x"},
                                   {"$Progress_guard_must_evaluate_to_a_boolean", "x > 1"}}),
              loaded.errors());
    // Shows that a visit leaves the type on the stored expression: i + j is an integer sum.
    EXPECT_EQ(INT, measures.back().measure.getType().getKind());
}

} // namespace
