// Models written in the old syntax are built and checked into the same
// model as their new-syntax twins; what the engine loads in old-syntax mode
// is pinned down here down to the positions of its messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "../../builders/model_printer.h"
#include "../twin_models.h"
#include "model/system.h"
#include "model/typechecker/parseandcheck.h"

namespace {

// A record as the model commands answer it: the path, then line and column
// of its start and end (columns from 1), then the message.
struct Record {
    std::string path;
    uint32_t startLine;
    uint32_t startColumn;
    uint32_t endLine;
    uint32_t endColumn;
    std::string message;

    bool operator==(const Record& o) const
    {
        return path == o.path && startLine == o.startLine && startColumn == o.startColumn
               && endLine == o.endLine && endColumn == o.endColumn && message == o.message;
    }
};

std::ostream& operator<<(std::ostream& out, const Record& r)
{
    return out << "{" << r.path << " " << r.startLine << " " << r.startColumn << " " << r.endLine << " "
               << r.endColumn << " " << r.message << "}";
}

std::vector<Record> recordsOf(const std::vector<NARV::error_t>& list)
{
    std::vector<Record> records;
    for (const NARV::error_t& e : list) {
        records.push_back(Record{e.start.path, e.start.line, e.position.start - e.start.position + 1,
                                 e.end.line, e.position.end - e.end.position + 1, e.message});
    }
    return records;
}

std::vector<std::string> messagesOf(const std::vector<NARV::error_t>& list)
{
    std::vector<std::string> messages;
    for (const NARV::error_t& e : list) {
        messages.push_back(e.message);
    }
    return messages;
}

// Everything the checker leaves for the compiler, without source spans: the
// model as the model walk shows it, the flags, the process priorities and
// the messages.
struct Checked {
    std::string model;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::vector<Record> errorRecords;
};

Checked describe(NARV::TimedAutomataSystem& system)
{
    std::ostringstream out;
    out << buildertest::printModel(system);
    out << "flags " << system.hasStrictInvariants() << system.hasStopWatches()
        << system.hasStrictLowerBoundOnControllableEdges() << system.hasPriorityDeclaration() << "\n";
    for (const auto& priority : system.processPriorities) {
        out << "priority " << priority.first << " " << priority.second << "\n";
    }
    return Checked{out.str(), messagesOf(system.getErrors()), messagesOf(system.getWarnings()),
                   recordsOf(system.getErrors())};
}

Checked checkText(const std::string& text, bool newSyntax)
{
    NARV::TimedAutomataSystem system;
    parseAndCheckXTABuffer(text.c_str(), &system, newSyntax);
    return describe(system);
}

Checked checkDocument(const std::string& document, bool newSyntax)
{
    NARV::TimedAutomataSystem system;
    EXPECT_EQ(0, parseAndCheckXMLBuffer(document.c_str(), &system, newSyntax));
    return describe(system);
}

TEST(OldSyntaxModel, ATextAndItsNewTwinGiveTheSameCheckedModel)
{
    Checked older = checkText(twins::oldModel, false);
    Checked newer = checkText(twins::newModel, true);
    EXPECT_TRUE(older.errors.empty()) << ::testing::PrintToString(older.errorRecords);
    EXPECT_TRUE(older.warnings.empty());
    EXPECT_EQ(newer.model, older.model);
    EXPECT_EQ(newer.warnings, older.warnings);
    // The walk shows what was built: a sanity check that it is not empty.
    EXPECT_NE(std::string::npos, older.model.find("template Sender"));
    EXPECT_NE(std::string::npos, older.model.find("process S2 of Sender"));
    EXPECT_NE(std::string::npos, older.model.find("priority Receiver 1"));
}

TEST(OldSyntaxModel, TypedParameterGroupsAreReferenceParameters)
{
    // The builder calls differ in the copies of a group's type; the
    // parameters built do not.
    const char* older =
        "int[0,3] v; int w[2];\n"
        "process P(int[0,3] s; int a, b[2]; const k) { state A; init A; trans A -> A { assign s := k, a := b[0]; }; }\n"
        "P1 := P(v, w[0], w, 1); system P1;";
    const char* newer =
        "int[0,3] v; int w[2];\n"
        "process P(int[0,3] &s, int &a, int &b[2], const int k) { state A; init A; trans A -> A { assign s = k, a = b[0]; }; }\n"
        "P1 = P(v, w[0], w, 1); system P1;";
    Checked o = checkText(older, false);
    Checked n = checkText(newer, true);
    EXPECT_TRUE(o.errors.empty()) << ::testing::PrintToString(o.errorRecords);
    EXPECT_EQ(n.model, o.model);
    EXPECT_NE(std::string::npos, o.model.find("b : (ref (array "));
}

TEST(OldSyntaxModel, TheSameFaultsAreFoundInBothSyntaxes)
{
    // A channel used as a condition, an assignment to a constant, and a
    // constant passed to a reference parameter.
    const char* older =
        "const N 1; clock x; chan c; int v;\n"
        "process P(int r; const k) { state A {x =< k}; init A; trans A -> A { guard x => 1, c; assign N := 2; }; }\n"
        "P1 := P(N, 1); system P1;";
    const char* newer =
        "const int N = 1; clock x; chan c; int v;\n"
        "process P(int &r, const int k) { state A {x <= k}; init A; trans A -> A { guard x >= 1 && c; assign N = 2; }; }\n"
        "P1 = P(N, 1); system P1;";
    Checked o = checkText(older, false);
    Checked n = checkText(newer, true);
    EXPECT_EQ(3u, o.errors.size()) << ::testing::PrintToString(o.errorRecords);
    EXPECT_EQ(n.errors, o.errors);
    EXPECT_EQ(n.model, o.model);
}

// The same document with its texts in either syntax.
std::string document(bool old)
{
    std::string d = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n";
    d += old ? "<declaration>const N 2;\nclock x;\nchan c;\nint v;</declaration>\n"
             : "<declaration>const int N = 2;\nclock x;\nchan c;\nint v;</declaration>\n";
    d += "<template><name>Sender</name>";
    d += old ? "<parameter>int a; const k</parameter>" : "<parameter>int &amp;a, const int k</parameter>";
    d += old ? "<declaration>const STEP 1;</declaration>" : "<declaration>const int STEP = 1;</declaration>";
    d += "<location id=\"id0\"><name>idle</name><label kind=\"invariant\">";
    d += old ? "x =&lt; N, v &lt; 3" : "x &lt;= N &amp;&amp; v &lt; 3";
    d += "</label></location><location id=\"id1\"><name>sent</name><committed/></location><init ref=\"id0\"/>";
    d += "<transition><source ref=\"id0\"/><target ref=\"id1\"/><label kind=\"guard\">";
    d += old ? "x =&gt; 1, a &lt; k" : "x &gt;= 1 &amp;&amp; a &lt; k";
    d += "</label><label kind=\"synchronisation\">c!</label><label kind=\"assignment\">";
    d += old ? "x := 0, a := a + STEP" : "x = 0, a = a + STEP";
    d += "</label></transition>";
    d += "<transition><source ref=\"id1\"/><target ref=\"id0\"/></transition></template>\n";
    d += "<template><name>Receiver</name><location id=\"id2\"><name>wait</name></location><init ref=\"id2\"/>"
         "<transition><source ref=\"id2\"/><target ref=\"id2\"/><label kind=\"synchronisation\">c?</label>"
         "</transition></template>\n";
    d += old ? "<instantiation>S := Sender(v, 2);</instantiation>\n" : "<instantiation>S = Sender(v, 2);</instantiation>\n";
    d += "<system>system S, Receiver;</system>\n</nta>\n";
    return d;
}

TEST(OldSyntaxModel, ADocumentAndItsNewTwinGiveTheSameCheckedModel)
{
    Checked older = checkDocument(document(true), false);
    Checked newer = checkDocument(document(false), true);
    EXPECT_TRUE(older.errors.empty()) << ::testing::PrintToString(older.errorRecords);
    EXPECT_TRUE(older.warnings.empty());
    EXPECT_EQ(newer.model, older.model);
    EXPECT_NE(std::string::npos, older.model.find("a : (ref "));
    EXPECT_NE(std::string::npos, older.model.find("k : (const (int))"));
}

// The syntax errors of a document, leaving out what the builders report
// about the names that the broken texts failed to declare.
std::vector<Record> syntaxErrorsOf(const std::string& document, bool newSyntax)
{
    std::vector<Record> records;
    for (const Record& r : checkDocument(document, newSyntax).errorRecords) {
        if (r.message.rfind("$syntax_error", 0) == 0 || r.message == "$Unknown_symbol") {
            records.push_back(r);
        }
    }
    return records;
}

TEST(OldSyntaxModel, TheSwitchDecidesHowADocumentIsRead)
{
    // The old document read as new syntax, and the new one as old syntax:
    // each syntax refuses what only the other one has.
    const std::vector<Record> oldAsNew = {
        {"/nta/declaration", 1, 7, 1, 8, "$syntax_error: $unexpected T_ID"},
        {"/nta/template[1]/parameter", 1, 6, 1, 7, "$syntax_error: $unexpected ';', $expecting $end"},
        {"/nta/template[1]/declaration", 1, 7, 1, 11, "$syntax_error: $unexpected T_ID"},
        {"/nta/template[1]/location[1]/label[1]", 1, 3, 1, 5, "$Unknown_symbol"},
        {"/nta/template[1]/location[1]/label[1]", 1, 3, 1, 5, "$syntax_error: $unexpected T_ERROR, $expecting $end"},
        {"/nta/template[1]/transition[1]/label[1]", 1, 3, 1, 5, "$Unknown_symbol"},
        {"/nta/template[1]/transition[1]/label[1]", 1, 3, 1, 5,
         "$syntax_error: $unexpected T_ERROR, $expecting $end"},
    };
    EXPECT_EQ(oldAsNew, syntaxErrorsOf(document(true), true));
    const std::vector<Record> newAsOld = {
        {"/nta/declaration", 1, 7, 1, 10, "$syntax_error: $unexpected T_INT"},
        {"/nta/template[1]/parameter", 1, 5, 1, 6, "$syntax_error: $unexpected '&'"},
        {"/nta/template[1]/declaration", 1, 7, 1, 10, "$syntax_error: $unexpected T_INT"},
    };
    EXPECT_EQ(newAsOld, syntaxErrorsOf(document(false), false));
}

// The records of the error answers of the model commands for two small
// documents: one in the old syntax, read with either switch, and one with
// an assignment sign in an old constant.
TEST(OldSyntaxModel, RecordsOfSmallDocumentsUnderEitherSwitch)
{
    const std::string body =
        "<template><name>P</name><location id=\"a\"><name>A</name></location><init ref=\"a\"/></template>"
        "<system>system P;</system></nta>";
    const std::string old = "<nta><declaration>clock x;\nconst N 2;</declaration>" + body;
    const std::string broken = "<nta><declaration>clock x;\nconst N = 2;</declaration>" + body;
    struct {
        const std::string& document;
        bool newSyntax;
        std::vector<Record> errors;
    } const cases[] = {
        {old, false, {}},
        {old, true, {{"/nta/declaration", 2, 7, 2, 8, "$syntax_error: $unexpected T_ID"}}},
        {broken, false, {{"/nta/declaration", 2, 9, 2, 10, "$syntax_error: $unexpected T_ASSIGNMENT"}}},
    };
    for (const auto& c : cases) {
        Checked loaded = checkDocument(c.document, c.newSyntax);
        EXPECT_EQ(c.errors, loaded.errorRecords) << c.document << (c.newSyntax ? " new" : " old");
        EXPECT_TRUE(loaded.warnings.empty());
    }
}

} // namespace
