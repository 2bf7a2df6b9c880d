// Generated models hold operator chains of any length (a = 1, a = 1, ...,
// x <= 5 && x <= 5 && ..., 1 + 1 + ... + 1).  The parser reads them as
// left-deep trees; every walk over them must take them in a loop, or the
// engine dies on a stack overflow.  Each case loads a model with one chain
// in one label, checks queries against it and asks for the version: the
// engine must answer all of it.  The engine runs as a child process, so
// that a crash fails the case instead of the test runner.
#include "engine_process.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// Far beyond the 20,000 to 60,000 terms that overflowed the stack; the
// sanitizer build runs ten times slower, so it takes fewer.  A label holds
// at most 10 MB of text (the XML reader's limit for one text node).
#ifdef VESKAR_TEST_ASAN
constexpr int TERMS = 80000;
#else
constexpr int TERMS = 200000;
#endif

std::string chain(const std::string& term, const std::string& op, int count)
{
    std::string text;
    text.reserve((term.size() + op.size()) * size_t(count));
    for (int k = 0; k < count; ++k) {
        if (k > 0) {
            text += op;
        }
        text += term;
    }
    return text;
}

// One template P with locations A (initial) and B, and one edge A -> B.
struct Model {
    std::string declarations = "clock x; int v;";
    std::string invariant;  // of A
    std::string select, guard, sync, update;
    bool receiver = false;  // a second process that receives on c[0]
};

std::string label(const char* kind, const std::string& text)
{
    return text.empty() ? std::string() : std::string("<label kind=\"") + kind + "\">" + xmlEscaped(text) + "</label>";
}

std::string document(const Model& m)
{
    std::string receiver = m.receiver ? "<template><name>Q</name><location id=\"q\"/><init ref=\"q\"/>"
                                        "<transition><source ref=\"q\"/><target ref=\"q\"/>"
                                        "<label kind=\"synchronisation\">c[0]?</label></transition></template>"
                                      : "";
    return "<nta><declaration>" + xmlEscaped(m.declarations) +
           "</declaration><template><name>P</name><location id=\"a\"><name>A</name>" +
           label("invariant", m.invariant) +
           "</location><location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
           "<transition><source ref=\"a\"/><target ref=\"b\"/>" +
           label("select", m.select) + label("guard", m.guard) + label("synchronisation", m.sync) +
           label("assignment", m.update) + "</transition></template>" + receiver + "<system>system P" +
           (m.receiver ? ", Q" : "") + ";</system></nta>";
}

struct Case {
    const char* name;
    Model model;
    std::vector<std::string> queries;  // each answered T
};

std::vector<Case> makeCases()
{
    const int n = TERMS;
    std::vector<Case> all;
    auto add = [&all](const char* name, Model m, std::vector<std::string> queries = {}) {
        queries.push_back("E<> P.B");
        all.push_back(Case{name, m, queries});
    };
    Model m;
    m.guard = chain("v == 0", " && ", n);
    add("guard of conjunctions", m);
    m = Model();
    m.guard = chain("v == 1", " || ", n - 1) + " || v == 0";
    add("guard of disjunctions", m);
    m = Model();
    m.guard = "v == " + chain("0", "+", n);
    add("guard comparing with a sum", m);
    m = Model();
    m.guard = chain("0", " + ", n / 2) + " <= " + chain("0", " - ", n / 2);
    add("guard comparing two sums", m);
    m = Model();
    m.guard = chain("x >= 0 && v == 0", " && ", n / 2);
    add("guard of clock and integer conjuncts", m);
    m = Model();
    m.guard = "x - " + chain("0", " + ", n) + " >= 0";
    add("guard with a clock in a sum", m);
    m = Model();
    m.update = chain("v = 1", ", ", n);
    add("update of assignments", m, {"E<> P.B && v == 1"});
    m = Model();
    m.update = "v = " + chain("1", " * ", n);
    add("update of a product", m, {"E<> P.B && v == 1"});
    m = Model();
    m.invariant = chain("x <= 5", " && ", n);
    add("invariant of clock bounds", m, {"A[] P.A imply x <= 5"});
    m = Model();
    m.invariant = chain("x <= 5 && v == 0", " && ", n / 2);
    add("invariant of clock and integer conjuncts", m, {"A[] P.A imply x <= 5"});
    m = Model();
    m.declarations += "int w = " + chain("0", "+", n) + ";";
    add("initialiser of a sum", m, {"A[] w == 0"});
    m = Model();
    m.declarations += "const int k = " + chain("1", "*", n) + "; int[0,k] w = k;";
    add("constant of a product", m, {"A[] w == 1"});
    m = Model();
    m.declarations += "int f() { return " + chain("0", " + ", n) + "; }";
    m.guard = "f() == 0";
    add("function body returning a sum", m);
    m = Model();
    m.declarations += "void f() { v = " + chain("v", " - ", n) + "; }";
    m.update = "f()";
    add("function body assigning a difference", m);
    m = Model();
    m.declarations += "chan c[2];";
    m.sync = "c[" + chain("0", "+", n) + "]!";
    m.receiver = true;
    add("synchronisation indexed by a sum", m);
    m = Model();
    m.select = "i : int[0,1]";
    m.guard = chain("i >= 0", " && ", n);
    add("guard over a selected value", m);
    add("queries", Model(),
        {"E<> " + chain("v == 0", " && ", n), "A[] " + chain("x >= 0", " && ", n),
         "E<> " + chain("x >= 0 && v == 0", " && ", n / 2), "A[] " + chain("v == 1", " || ", n) + " || v == 0",
         "E<> v == " + chain("0", "+", n), "A[] not (" + chain("x < 0", " || ", n) + ")"});
    return all;
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = makeCases();
    return all;
}

const char VERSION[] = "ok\n(Community) VESKAR";

size_t count(const std::string& text, const std::string& part)
{
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

class LongChains : public ::testing::TestWithParam<size_t> {};

TEST_P(LongChains, AreAnswered)
{
    const Case& c = cases()[GetParam()];
    {
        std::string input = "newXMLSystem3\n" + document(c.model) + "\n.\n";
        for (const std::string& q : c.queries) {
            input += "modelCheck\n" + q + "\n.\n";
        }
        input += "version\n";
        EngineRun run = runEngine(ENGINE_PATH, input);
        EXPECT_EQ(run.status, 0) << c.name << "\nstandard error:\n" << run.errors.substr(0, 2000);
        EXPECT_EQ(count(run.output, "\nok\nT\n"), c.queries.size()) << c.name << "\n" << run.output.substr(0, 2000);
        EXPECT_NE(run.output.find(VERSION), std::string::npos) << c.name;
        EXPECT_EQ(run.output.find("error"), std::string::npos) << c.name << "\n" << run.output.substr(0, 2000);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLabelAndQuery, LongChains, ::testing::Range(size_t(0), cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name;
                             for (char c : std::string(cases()[info.param].name)) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// The compile-only dump prints every compiled expression in full.
TEST(LongChains, CompileOnlyDumpPrintsTheChains)
{
    Model m;
    m.update = chain("v = 1", ", ", TERMS);
    m.guard = chain("v == 0", " && ", TERMS);
    m.invariant = chain("x <= 5", " && ", TERMS);
    EngineRun run = runEngine(ENGINE_PATH, "newXMLSystem3\n" + document(m) + "\n.\nversion\n",
                              {{"VESKAR_COMPILE_ONLY", ""}});
    EXPECT_EQ(run.status, 0) << run.errors.substr(0, 2000);
    EXPECT_GE(count(run.output, "v = 1, "), size_t(TERMS - 1));
    EXPECT_GE(count(run.output, "v == 0 && "), size_t(TERMS - 1));
    EXPECT_GE(count(run.output, "x <= 5 && "), size_t(TERMS - 1));
}

// Errors in chains are reported at their place, and the engine goes on.
TEST(LongChains, ErrorsInChainsAreReported)
{
    Model m;
    m.declarations += "chan c;";
    m.guard = chain("v == 0", " && ", TERMS) + " && c";
    m.update = chain("v = 1", ", ", TERMS) + ", v = c";
    const std::string guardEnd = std::to_string(m.guard.size() + 1);
    const std::string lastStart = std::to_string(m.update.size() - 4);
    const std::string lastEnd = std::to_string(m.update.size() + 1);
    EngineRun run = runEngine(ENGINE_PATH, "newXMLSystem3\n" + document(m) + "\n.\nversion\n");
    EXPECT_EQ(run.status, 0) << run.errors.substr(0, 2000);
    EXPECT_NE(run.output.find("label[1].\n1 1 1 " + guardEnd + "\n$Type_error.\n"), std::string::npos)
        << run.output.substr(0, 2000);
    EXPECT_NE(run.output.find("label[2].\n1 " + lastStart + " 1 " + lastEnd + "\n$Incompatible_types.\n"),
              std::string::npos)
        << run.output.substr(0, 2000);
    EXPECT_NE(run.output.find(VERSION), std::string::npos);

    m = Model();
    m.declarations += "int w = " + chain("1", " + ", TERMS) + ";";  // beyond the range of int
    run = runEngine(ENGINE_PATH, "newXMLSystem3\n" + document(m) + "\n.\nversion\n");
    EXPECT_EQ(run.status, 0) << run.errors.substr(0, 2000);
    EXPECT_NE(run.output.find("$Initial_value_out_of_range"), std::string::npos) << run.output.substr(0, 2000);
    EXPECT_NE(run.output.find(VERSION), std::string::npos);

    // A query the type checker refuses: the error answer, then the next check.
    run = runEngine(ENGINE_PATH, "newXMLSystem3\n" + document(Model()) + "\n.\nmodelCheck\nE<> " +
                                     chain("v == 0", " && ", TERMS) + " && P\n.\nmodelCheck\nE<> P.B\n.\nversion\n");
    EXPECT_EQ(run.status, 0) << run.errors.substr(0, 2000);
    EXPECT_NE(run.output.find("\nerror\n"), std::string::npos) << run.output.substr(0, 2000);
    EXPECT_EQ(count(run.output, "\nok\nT\n"), 1u) << run.output.substr(0, 2000);
    EXPECT_NE(run.output.find(VERSION), std::string::npos);
}

// A trace through an edge whose guard, synchronisation and update are long
// chains, under every trace option that gives one.
TEST(LongChains, TracesThroughChains)
{
    Model m;
    m.declarations += "chan c[2];";
    m.guard = chain("x >= 0 && v == 0", " && ", TERMS / 2);
    m.sync = "c[" + chain("0", "+", TERMS) + "]!";
    m.update = chain("v = 1", ", ", TERMS);
    m.receiver = true;
    for (const char* trace : {"1", "2"}) {
        EngineRun run = runEngine(ENGINE_PATH, std::string("setOptions\ntrace ") + trace + "\n.\nnewXMLSystem3\n" +
                                                   document(m) + "\n.\nmodelCheck\nE<> P.B && v == 1\n.\nversion\n");
        EXPECT_EQ(run.status, 0) << trace << "\n" << run.errors.substr(0, 2000);
        EXPECT_EQ(count(run.output, "\nok\nT\n"), 1u) << trace << "\n" << run.output.substr(0, 2000);
        EXPECT_NE(run.output.find(VERSION), std::string::npos) << trace;
    }
}

} // namespace
