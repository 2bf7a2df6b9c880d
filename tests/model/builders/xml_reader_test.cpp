/*
 * Feeds XML texts and corpus files through parseXMLBuffer or parseXMLFile into a
 * TimedAutomataSystem by way of a SystemBuilder, then checks the model that comes out. Most tests
 * construct a Load, often around a text from withTemplate, and look at its thrown text, its
 * recorded errors and the templates it built. Three outcomes are kept apart: a status of -1 when
 * there is no document to open, a std::runtime_error when the elements have the wrong shape, and
 * errors stored in the model when the contents are wrong. Two tests also swap libxml2's global
 * handlers, so they must put them back before other tests run.
 */
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/parserInternals.h>

#include "model/builders/systembuilder.h"
#include "model/builders/xmlreader.h"
#include "model_printer.h"

using namespace NARV;

namespace {

using Messages = std::vector<std::string>;

std::string readFile(const std::string& name)
{
    // Binary mode hands over the bytes unchanged, so line ends are not translated before positions
    // and printed models are compared.
    std::ifstream in(std::string(BUILDERS_CORPUS_DIR) + "/" + name, std::ios::binary);
    if (!in) {
        // This is thrown while the argument of a Load is still being evaluated, outside its try
        // block, so a missing corpus file fails the test instead of passing for a shape error.
        throw std::runtime_error("cannot read " + name);
    }
    std::ostringstream text;
    // Inserting an empty file's buffer sets the fail bit of the string stream, but str() still
    // gives the empty string.
    text << in.rdbuf();
    return text.str();
}

// One document read into a fresh model; a shape error is kept as text.
struct Load {
    TimedAutomataSystem model;
    // Stays 0 when the parse throws, so 0 means success only together with an empty thrown.
    int status = 0;
    std::string thrown;

    explicit Load(const std::string& text, bool newSyntax = true)
    {
        // The builder writes into the model by address and lives only as long as this constructor;
        // everything the tests look at later is in the model.
        SystemBuilder builder(&model);
        try {
            status = parseXMLBuffer(text.c_str(), &builder, newSyntax);
        } catch (const std::runtime_error& e) {
            // Only runtime errors become text; an exception of another kind leaves the constructor
            // and fails the test. What was built before the throw stays in the model for
            // inspection.
            thrown = e.what();
        }
    }

    // Messages alone, in the order the model holds them. Expected lists are compared element by
    // element, so they fix the order as well as the wording.
    Messages errors() const
    {
        Messages messages;
        // The qualifier is needed where the C library declares an error_t of its own in the global
        // namespace, since the using directive would make the bare name ambiguous.
        for (const NARV::error_t& e : model.getErrors()) {
            messages.push_back(e.message);
        }
        return messages;
    }

    // Each error with its path, line and column.
    Messages placedErrors() const
    {
        Messages messages;
        for (const NARV::error_t& e : model.getErrors()) {
            std::ostringstream text;
            text << e;
            messages.push_back(text.str());
        }
        return messages;
    }

    // Gives the first template of that name, or null if there is none. The pointer refers into the
    // model, so it must not outlive this Load.
    const template_t* templateNamed(const std::string& name)
    {
        for (const template_t& t : model.getTemplates()) {
            if (t.symbol.getName() == name) {
                return &t;
            }
        }
        return nullptr;
    }

    // One flat list over all templates in model order; a document with two templates gives the
    // locations of the first, then those of the second.
    std::vector<std::string> locationNames()
    {
        std::vector<std::string> names;
        for (const template_t& t : model.getTemplates()) {
            for (const location_t& l : t.locations) {
                names.push_back(l.symbol.getName());
            }
        }
        return names;
    }

    // The list starts with the built-in reference clock t(0), ahead of anything the document
    // declares, so expected lists must include it.
    std::vector<std::string> globalNames()
    {
        std::vector<std::string> names;
        for (const auto& variable : model.getGlobals().variables) {
            names.push_back(variable.symbol.getName());
        }
        return names;
    }
};

// A document with one template whose body is given.
std::string withTemplate(const std::string& body, const std::string& declaration = "")
{
    // Body and declaration are pasted in as raw XML, so callers must write &lt; and &amp;
    // themselves. The system line comes last and names T: a walk that stops early inside the
    // template therefore also shows up as a missing system tag.
    return "<nta><declaration>" + declaration + "</declaration><template><name>T</name>" + body +
           "</template><system>system T;</system></nta>";
}

TEST(XMLReaderTest, MinimalModelIsReadWhole)
{
    Load load(readFile("minimal.xml"));
    // Stops here on a shape error, because the checks below would otherwise report on a half-built
    // model.
    ASSERT_EQ(load.thrown, "");
    EXPECT_EQ(load.status, 0);
    EXPECT_EQ(load.errors(), Messages{});
    EXPECT_TRUE(load.model.getWarnings().empty());
    // The printed form covers the model as a whole, so a change in the printer or in minimal.xml
    // needs a new minimal.expected.
    EXPECT_EQ(buildertest::printModel(load.model), readFile("minimal.expected"));
}

TEST(XMLReaderTest, RichModelLoadsWithoutErrors)
{
    Load load(readFile("rich.xml"));
    ASSERT_EQ(load.thrown, "");
    EXPECT_EQ(load.errors(), Messages{});
    // These counts are those of rich.xml and have to change along with it.
    EXPECT_EQ(load.model.getProcesses().size(), 2u);
    EXPECT_EQ(load.model.getProcPriority("B"), 1);
    EXPECT_EQ(load.model.getChanPriorities().size(), 1u);
    EXPECT_EQ(load.model.getGlobals().progressMeasures.size(), 2u);
    EXPECT_EQ(load.templateNamed("Worker")->edges.size(), 5u);
    EXPECT_EQ(load.templateNamed("Worker")->branchpoints.size(), 1u);
}

TEST(XMLReaderTest, FilesAreReadLikeTexts)
{
    TimedAutomataSystem model;
    SystemBuilder builder(&model);
    std::string path = std::string(BUILDERS_CORPUS_DIR) + "/minimal.xml";
    ASSERT_EQ(parseXMLFile(path.c_str(), &builder, true), 0);
    EXPECT_FALSE(model.hasErrors());
    // Compares with the same expected print as the buffer test, which ties both entry points to
    // one result.
    EXPECT_EQ(buildertest::printModel(model), readFile("minimal.expected"));

    std::string missing = std::string(BUILDERS_CORPUS_DIR) + "/no-such-file.xml";
    TimedAutomataSystem other;
    SystemBuilder otherBuilder(&other);
    // A file that cannot be opened is reported by the status alone: nothing is thrown and no error
    // is recorded, so a caller that ignores the status sees just an empty model.
    EXPECT_EQ(parseXMLFile(missing.c_str(), &otherBuilder, true), -1);
    EXPECT_FALSE(other.hasErrors());
}

TEST(XMLReaderTest, ShapeErrorsEndTheWalkWithTheirMessage)
{
    struct Case {
        const char* file;
        const char* message;
    };
    // Each row pairs a corpus file with the exact text thrown. One message can stand for several
    // shapes: an empty nta, a cut-off text and bad nesting all end as an unexpected end of
    // document.
    const Case cases[] = {
        {"shape-root-template.xml", "$Missing_nta_element"},
        {"shape-unknown-root.xml", "Unknown tag in XML file"},
        {"shape-unknown-tag.xml", "Unknown tag in XML file"},
        {"shape-empty-nta.xml", "Unexpected end of XML document"},
        {"shape-declaration-only.xml", "Unexpected end of XML document"},
        {"shape-truncated.xml", "Unexpected end of XML document"},
        {"shape-bad-nesting.xml", "Unexpected end of XML document"},
        {"shape-dangling-ref.xml", "Missing reference"},
        {"shape-ref-absent.xml", "Missing reference"},
        {"shape-missing-source.xml", "Missing source element"},
        {"shape-missing-target.xml", "Missing target element"},
    };
    for (const Case& c : cases) {
        Load load(readFile(c.file));
        EXPECT_EQ(load.thrown, c.message) << c.file;
    }
    // Blanks are still a text to open, so this ends in a thrown shape error, while a text of
    // length zero gives -1 without a throw.
    Load blank(" \n\t ");
    EXPECT_EQ(blank.thrown, "Unexpected end of XML document");
    EXPECT_FALSE(blank.model.hasErrors());
}

TEST(XMLReaderTest, AnEmptyTextIsNoDocument)
{
    TimedAutomataSystem model;
    SystemBuilder builder(&model);
    EXPECT_EQ(parseXMLBuffer("", &builder, true), -1);
    // A null buffer is accepted and treated like the empty text.
    EXPECT_EQ(parseXMLBuffer(nullptr, &builder, true), -1);
    EXPECT_FALSE(model.hasErrors());
    // The return comes before anything is registered in the model, positions included.
    EXPECT_EQ(model.positions.size(), 0u);
    EXPECT_TRUE(model.getTemplates().empty());
}

TEST(XMLReaderTest, ContentErrorsAreRecordedWithTheirPlace)
{
    Load load(readFile("content-errors.xml"));
    ASSERT_EQ(load.thrown, "");
    EXPECT_EQ(load.status, 0);
    EXPECT_EQ(load.placedErrors(),
              (Messages{
                  "$Unknown_identifier: y in /nta/declaration at line 2 column 8 to line 2 column 9",
                  "$Keywords_are_not_allowed_here in /nta/template[1]/location[1]/name at line 1 column 0 to "
                  "line 1 column 5",
                  "Invalid identifier in /nta/template[1]/location[2]/name at line 1 column 0 to line 1 column 3",
                  "$Duplicate_definition_of A in /nta/template[1]/location[4] at line 1 column 0 to line 1 "
                  "column 1",
                  "$syntax_error: $unexpected $end in /nta/template[1]/transition[1]/label[2] at line 1 column 2 "
                  "to line 1 column 3",
                  "$Missing_initial_location in /nta/template[2] at line 1 column 0 to line 1 column 1",
              }));
    // A location whose name is refused is still built, under an underscore and its id. The
    // duplicate A is kept as well, so later references by position still count it.
    EXPECT_EQ(load.locationNames(), (std::vector<std::string>{"_id0", "_id1", "A", "A", "B"}));
    // The refused duplicate's committed mark was not passed on.
    const template_t* t = load.templateNamed("T");
    ASSERT_NE(t, nullptr);
    // Index 3 is location[4] of the path above, since paths count from 1. The type prints bare,
    // without a committed prefix.
    EXPECT_EQ(t->locations[3].symbol.getType().toString(), "(location)");
}

TEST(XMLReaderTest, LocationNames)
{
    struct Case {
        const char* name;  // the text of the name element, or null for none
        const char* location;
        Messages errors;
    };
    // Surrounding blanks are trimmed before the name is checked. A missing, blank or comment-only
    // name falls back silently to underscore plus id, so id3 gives _id3; a refused name takes the
    // same fallback but records an error. Not all reserved words are refused: int is, if is kept.
    // The escaped bytes are UTF-8 letters, refused both inside and at the start of a name.
    const Case cases[] = {
        {nullptr, "_id3", {}},
        {"  \n ", "_id3", {}},
        {"int", "_id3", {"$Keywords_are_not_allowed_here"}},
        {"if", "if", {}},
        {"a b", "_id3", {"Invalid identifier"}},
        {"1a", "_id3", {"Invalid identifier"}},
        {" \t x1$# \n", "x1$#", {}},
        {"caf\xc3\xa9", "_id3", {"Invalid identifier"}},
        {"\xc3\xa9t\xc3\xa9", "_id3", {"Invalid identifier"}},
        {"<!-- no text -->", "_id3", {}},
    };
    for (const Case& c : cases) {
        // A null row leaves the name element out altogether, which is a different input from an
        // element holding only blanks.
        std::string name = c.name == nullptr ? "" : std::string("<name>") + c.name + "</name>";
        Load load(withTemplate("<location id=\"id3\">" + name + "</location><init ref=\"id3\"/>"));
        EXPECT_EQ(load.thrown, "") << c.location;
        EXPECT_EQ(load.errors(), c.errors) << (c.name ? c.name : "(none)");
        EXPECT_EQ(load.locationNames(), std::vector<std::string>{c.location}) << (c.name ? c.name : "(none)");
    }
    // Long names are kept whole.
    std::string longName(5000, 'n');
    Load load(withTemplate("<location id=\"a\"><name>" + longName + "</name></location><init ref=\"a\"/>"));
    EXPECT_EQ(load.errors(), Messages{});
    EXPECT_EQ(load.locationNames(), std::vector<std::string>{longName});
}

TEST(XMLReaderTest, TransitionAttributes)
{
    struct Case {
        const char* attributes;
        bool controllable;
        const char* action;
    };
    // Without attributes an edge is controllable and its action is SKIP. Only the exact text true
    // counts, so True makes the edge uncontrollable, and an uncontrollable edge drops its action:
    // controllable false with action a leaves an empty name.
    const Case cases[] = {
        {"", true, "SKIP"},
        {" action=\"go\"", true, "go"},
        {" controllable=\"true\" action=\"a\"", true, "a"},
        {" controllable=\"True\"", false, ""},
        {" controllable=\"false\" action=\"a\"", false, ""},
    };
    for (const Case& c : cases) {
        Load load(withTemplate(std::string("<location id=\"a\"><name>A</name></location><init ref=\"a\"/>"
                                           "<transition") +
                               c.attributes + "><source ref=\"a\"/><target ref=\"a\"/></transition>"));
        // Ends the test at the first row with errors, before the edge is fetched from a model that
        // may not have one.
        ASSERT_EQ(load.errors(), Messages{}) << c.attributes;
        const edge_t& edge = load.model.getTemplates().front().edges.at(0);
        EXPECT_EQ(edge.controllable, c.controllable) << c.attributes;
        EXPECT_EQ(edge.actionName, c.action) << c.attributes;
    }
}

TEST(XMLReaderTest, ElementOrderDecidesWhatIsRead)
{
    // committed before urgent: urgent is never read, nor anything after it.
    Load misplaced(withTemplate("<location id=\"a\"><name>A</name><committed/><urgent/></location>"
                                "<init ref=\"a\"/>"));
    EXPECT_EQ(misplaced.thrown, "");
    // Both init and the system element are in the text, yet both are reported missing, because the
    // walk stopped at the misplaced urgent. No error names urgent itself.
    EXPECT_EQ(misplaced.placedErrors(),
              (Messages{"$Missing_initial_location in /nta/template[1] at line 1 column 0 to line 1 column 1",
                        "$Missing_system_tag in /nta at line 1 column 0 to line 1 column 1"}));

    Load imports("<nta><imports/><declaration>int x;</declaration><system>system T;</system></nta>");
    EXPECT_EQ(imports.thrown, "");
    // An imports element in first place has the same effect at the top level: the declaration and
    // the system line after it both go unread, and only the second leaves an error.
    EXPECT_EQ(imports.errors(), Messages{"$Missing_system_tag"});
    EXPECT_TRUE(imports.model.getGlobals().variables.size() == 1u);  // only the reference clock

    // Elements after the system line are never looked at.
    Load after("<nta><system>process T() { state A; init A; } system T;</system><unknown/></nta>");
    // A tag outside the table ends a walk that reaches it with a thrown message, so an empty text
    // here shows that the walk had already finished.
    EXPECT_EQ(after.thrown, "");
    EXPECT_EQ(after.errors(), Messages{});

    // A self-closing system element is the empty system line.
    Load empty("<nta><system/></nta>");
    EXPECT_EQ(empty.thrown, "");
    ASSERT_EQ(empty.errors().size(), 1u);
    // Only the start of the message is pinned; the parser may word the rest as it likes. The size
    // is asserted first so that index 0 exists.
    EXPECT_EQ(empty.errors()[0].find("$syntax_error"), 0u);
}

TEST(XMLReaderTest, CommentsInsideATextAreBlanks)
{
    // A text that begins with a comment, or that a comment interrupts, is
    // read whole, the comment as blanks: nothing the user wrote after it
    // is lost, and places after it stay where the document has them.  A
    // self-closing label is skipped whole.
    Load load(withTemplate("<location id=\"a\"><name>A<!-- n --></name></location><init ref=\"a\"/>"
                           "<transition><source ref=\"a\"/><target ref=\"a\"/>"
                           "<label kind=\"guard\"/>"
                           "<label kind=\"assignment\">v = 1,<!-- then --> w = 2</label>"
                           "<label kind=\"unknown\">nonsense (</label>"
                           "</transition>"
                           "<transition><source ref=\"a\"/><target ref=\"a\"/>"
                           "<label kind=\"guard\"><!-- only a comment --></label>"
                           "<label kind=\"assignment\">v = 2,<!-- one\nand two -->q = 1</label>"
                           "</transition>",
                           "<!-- first -->int v;<!-- between -->\nint w;"));
    EXPECT_EQ(load.thrown, "");
    // In the last label the second line reads "and two -->q = 1". The comment's tail takes 11
    // characters, so q stands at column 11, which holds only if the comment is replaced by blanks
    // of equal length and its line break is kept. The guard that holds only a comment still counts
    // as label[1].
    EXPECT_EQ(load.placedErrors(),
              Messages{"$Unknown_identifier: q in /nta/template[1]/transition[2]/label[2] at line 2 column 11 to line "
                       "2 column 12"});
    // Both w, after a comment and a line break, and v, right behind a leading comment, are
    // declared.
    EXPECT_EQ(load.globalNames(), (std::vector<std::string>{"t(0)", "v", "w"}));
    EXPECT_EQ(load.locationNames(), std::vector<std::string>{"A"});
    const auto& edges = load.model.getTemplates().front().edges;
    ASSERT_EQ(edges.size(), 2u);
    // With no guard text read, an edge keeps the guard 1. That covers the self-closing label here
    // and the comment-only label of the second edge.
    EXPECT_EQ(edges[0].guard.toString(), "1");
    EXPECT_EQ(edges[0].assignment.toString(), "v = 1, w = 2");
    EXPECT_EQ(edges[1].guard.toString(), "1");
}

TEST(XMLReaderTest, ProcessingInstructionsInsideATextAreBlanks)
{
    // As comments: the text after one is read too (it used to end the
    // text, which dropped the rest of a guard without a word), and what
    // follows keeps its place.
    Load load(withTemplate("<location id=\"a\"><name>A</name></location><init ref=\"a\"/>"
                           "<transition><source ref=\"a\"/><target ref=\"a\"/>"
                           "<label kind=\"guard\">v &gt; 1<?pi?> &amp;&amp; w == 1</label>"
                           "<label kind=\"assignment\"><?pi data\nmore?>v = 1,<?x?> q = 2</label>"
                           "</transition>",
                           "int v;<?pi?>\nint w;"));
    EXPECT_EQ(load.thrown, "");
    // The second line of that label reads "more?>v = 1,<?x?> q = 2": 6 characters end the first
    // instruction, 6 more are the assignment, 5 the second instruction and 1 a blank, which puts q
    // at column 18.
    EXPECT_EQ(load.placedErrors(),
              Messages{"$Unknown_identifier: q in /nta/template[1]/transition[1]/label[2] at line 2 column 18 to line "
                       "2 column 19"});
    EXPECT_EQ(load.globalNames(), (std::vector<std::string>{"t(0)", "v", "w"}));
    const auto& edges = load.model.getTemplates().front().edges;
    ASSERT_EQ(edges.size(), 1u);
    // Both halves of the condition must be there; losing the second would widen the guard without
    // any error.
    EXPECT_EQ(edges[0].guard.toString(), "v > 1 && w == 1");
}

// Id a is given to A and then to B, and init follows the later one. A reference goes from id to
// location name first, and that name is then looked up in the current template, which is why Q may
// use an id declared in P.
TEST(XMLReaderTest, IdsSpanTheDocumentAndLaterIdsWin)
{
    Load load("<nta><template><name>P</name><location id=\"a\"><name>A</name></location>"
              "<location id=\"a\"><name>B</name></location><init ref=\"a\"/></template>"
              "<template><name>Q</name><location id=\"q\"><name>B</name></location><init ref=\"q\"/>"
              "<transition><source ref=\"a\"/><target ref=\"q\"/></transition></template>"
              "<system>system P, Q;</system></nta>");
    EXPECT_EQ(load.thrown, "");
    EXPECT_EQ(load.errors(), Messages{});
    EXPECT_EQ(load.templateNamed("P")->initialLocation.getName(), "B");
    // Q's edge from id a finds Q's own location B.
    ASSERT_EQ(load.templateNamed("Q")->edges.size(), 1u);
}

TEST(XMLReaderTest, MissingAttributesAreHandledWithoutAString)
{
    // A location or branchpoint without an id is built but cannot be
    // referred to; a label without a kind is ignored; init without a ref
    // is a missing initial location.
    Load load(withTemplate("<location><name>A</name></location><location/>"
                           "<location id=\"b\"><name>B</name><label>x &lt; </label></location>"
                           "<branchpoint/><init/><transition><source ref=\"b\"/><target ref=\"b\"/>"
                           "<label>nonsense (</label></transition>"));
    EXPECT_EQ(load.thrown, "");
    // Without an id the fallback name is a bare underscore. The nameless location takes it first
    // and the branchpoint then collides with it, so the duplicate is reported once, yet both are
    // built.
    EXPECT_EQ(load.errors(), (Messages{"$Duplicate_definition_of _", "$Missing_initial_location"}));
    EXPECT_EQ(load.locationNames(), (std::vector<std::string>{"A", "_", "B"}));
    EXPECT_EQ(load.model.getTemplates().front().branchpoints.size(), 1u);
    EXPECT_EQ(load.model.getTemplates().front().edges.size(), 1u);

    Load noRef(withTemplate("<location id=\"b\"/><init ref=\"b\"/><transition><source/><target ref=\"b\"/>"
                            "</transition>"));
    // A source without a ref is thrown, unlike an init without one, which is only recorded.
    EXPECT_EQ(noRef.thrown, "Missing reference");
}

// The id a&amp; and the ref a&#38; both have the value "a&" and must match, and the entity e
// stands for b. An empty id is a real id that an empty ref finds, unlike an absent one.
TEST(XMLReaderTest, AttributeValuesAreTheirTextInEveryForm)
{
    // A value written plainly, with a character or an entity reference,
    // empty, or a default of the document's own DTD.
    Load load("<?xml version=\"1.0\"?>\n"
              "<!DOCTYPE nta [<!ENTITY e \"b\"><!ATTLIST label kind CDATA \"guard\">]>\n"
              "<nta><declaration>int v;</declaration><template><name>T</name>"
              "<location id=\"a&amp;\"><name>A</name></location>"
              "<location id=\"b\"><name>B</name></location>"
              "<location id=\"\"><name>C</name></location>"
              "<init ref=\"a&#38;\"/>"
              "<transition><source ref=\"&e;\"/><target ref=\"\"/><label>v == 1</label>"
              "<label kind=\"\">v = 2</label><label kind=\"assignment\">v = 3</label></transition>"
              "</template><system>system T;</system></nta>");
    EXPECT_EQ(load.thrown, "");
    EXPECT_EQ(load.errors(), Messages{});
    const template_t* t = load.templateNamed("T");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->initialLocation.getName(), "A");
    ASSERT_EQ(t->edges.size(), 1u);
    const edge_t& edge = t->edges.front();
    ASSERT_NE(edge.source, nullptr);
    ASSERT_NE(edge.target, nullptr);
    EXPECT_EQ(edge.source->symbol.getName(), "B");
    // Found through the empty id and the empty ref.
    EXPECT_EQ(edge.target->symbol.getName(), "C");
    // The label that has no kind gets guard from the DTD default. The one with an explicit empty
    // kind does not take the default and is ignored, so v = 2 appears nowhere on the edge.
    EXPECT_EQ(edge.guard.toString(), "v == 1");
    EXPECT_EQ(edge.assignment.toString(), "v = 3");
}

TEST(XMLReaderTest, XPathsCountSameNamedSiblings)
{
    Load load(withTemplate("<location id=\"a\"><name>A</name></location><init ref=\"a\"/>"
                           "<transition><source ref=\"a\"/><target ref=\"a\"/></transition>"
                           "<transition><source ref=\"a\"/><target ref=\"a\"/>"
                           "<label kind=\"guard\">true</label><label kind=\"assignment\">=</label>"
                           "<nail/></transition>"));
    // The index counts only siblings of the same name under the same parent: location and init do
    // not raise the transition's number, nor do source and target raise the label's.
    EXPECT_EQ(load.placedErrors(),
              Messages{"$syntax_error: $unexpected T_ASSIGNMENT in /nta/template[1]/transition[2]/label[2] at line 1 "
                       "column 0 to line 1 column 1"});
}

// CI runs the LongTexts tests with a tight time limit: their sizes are
// such that a walk quadratic in the text would not finish within it.
TEST(LongTexts, PathsOfManySiblings)
{
    // A generated edge with a great many labels: each path costs the depth
    // of the element, not the number of its siblings.
    const int labels = 1000000;
    std::string body = "<location id=\"a\"/><init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"a\"/>";
    // One label is 29 characters long, so 32 for each leaves room for the opening elements and the
    // string is not reallocated as it grows.
    body.reserve(size_t(labels) * 32);
    for (int k = 1; k <= labels; ++k) {
        // Only the second and the last label are wrong, so a path is needed both near the start
        // and after a million siblings, while the expected list stays at two entries.
        body += k == 2 || k == labels ? "<label kind=\"guard\">=</label>" : "<label kind=\"guard\">1</label>";
    }
    Load load(withTemplate(body + "</transition>"));
    const std::string unexpected = "$syntax_error: $unexpected T_ASSIGNMENT in /nta/template[1]/transition[1]/label[";
    EXPECT_EQ(load.placedErrors(),
              (Messages{unexpected + "2] at line 1 column 0 to line 1 column 1",
                        unexpected + std::to_string(labels) + "] at line 1 column 0 to line 1 column 1"}));
}

// Counts every external resource libxml2 would load.
int externalLoads = 0;

// Has the signature libxml2 asks of an entity loader. Returning null refuses the resource, so even
// an attempt touches neither disk nor network but is still counted.
xmlParserInputPtr countingLoader(const char*, const char*, xmlParserCtxtPtr)
{
    ++externalLoads;
    return nullptr;
}

TEST(XMLReaderTest, ExternalEntitiesAndDTDsAreNeverLoaded)
{
    std::string probe = testing::TempDir() + "veskar-xml-probe.txt";
    {
        std::ofstream out(probe);
        out << "int probe;";
    }
    // The loader is global to libxml2. It is saved here and restored before the first expectation,
    // so that later tests see the usual one whatever the checks say.
    xmlExternalEntityLoader previous = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(countingLoader);
    externalLoads = 0;
    Load entity("<?xml version=\"1.0\"?>\n<!DOCTYPE nta [<!ENTITY e SYSTEM \"file://" + probe +
                "\">]>\n<nta><declaration>&e;</declaration><system>int q; system q;</system></nta>");
    Load dtd("<?xml version=\"1.0\"?>\n<!DOCTYPE nta SYSTEM \"file://" + probe +
             "\">\n<nta><declaration>int d;</declaration><system>system d;</system></nta>");
    Load network("<?xml version=\"1.0\"?>\n<!DOCTYPE nta [<!ENTITY n SYSTEM \"http://127.0.0.1:9/x\">]>\n"
                  "<nta><declaration>&n;</declaration><system>system n;</system></nta>");
    xmlSetExternalEntityLoader(previous);
    std::remove(probe.c_str());

    EXPECT_EQ(externalLoads, 0);
    EXPECT_EQ(entity.thrown, "");
    // Each document's system line names something that is no template, so its error proves that
    // the walk went past the entity or DTD and read on to the end.
    EXPECT_EQ(entity.errors(), Messages{"$Not_a_template: q"});
    EXPECT_EQ(entity.model.getGlobals().frame.getIndexOf("probe"), -1);
    EXPECT_EQ(dtd.errors(), Messages{"$Not_a_template: d"});
    // Here n is declared nowhere, hence a different message from the two documents whose name is
    // an int.
    EXPECT_EQ(network.errors(), Messages{"$No_such_process: n"});
}

// Counts the diagnostics that reach the handlers installed outside a walk.
int outsideDiagnostics = 0;

// The variadic form is what libxml2 requires of a generic handler. It shares its counter with the
// structured one, so it does not matter which of the two a diagnostic would reach.
void countGeneric(void*, const char*, ...)
{
    ++outsideDiagnostics;
}

void countStructured(void*, xmlErrorPtr)
{
    ++outsideDiagnostics;
}

TEST(XMLReaderTest, LibxmlDiagnosticsStayInsideTheWalk)
{
    // libxml2 writes to standard error by default; a walk drops its
    // diagnostics and gives back whatever handlers were installed.
    xmlSetGenericErrorFunc(nullptr, countGeneric);
    xmlSetStructuredErrorFunc(nullptr, countStructured);
    outsideDiagnostics = 0;
    // Both files are broken as XML, so libxml2 has something to report. Each is read once as a
    // text and once as a file.
    for (const char* file : {"shape-truncated.xml", "shape-bad-nesting.xml"}) {
        Load load(readFile(file));
        EXPECT_EQ(load.thrown, "Unexpected end of XML document") << file;
        TimedAutomataSystem model;
        SystemBuilder builder(&model);
        std::string path = std::string(BUILDERS_CORPUS_DIR) + "/" + file;
        // The walk is left by an exception here, so the handlers must be given back on that path
        // too, not just after a normal return.
        EXPECT_THROW(parseXMLFile(path.c_str(), &builder, true), std::runtime_error) << file;
    }
    EXPECT_EQ(outsideDiagnostics, 0);
    EXPECT_EQ(xmlGenericError, countGeneric);
    EXPECT_EQ(xmlStructuredError, countStructured);
    // Null brings back libxml2's default generic handler and removes the structured one, so the
    // counters do not stay installed for later tests.
    xmlSetGenericErrorFunc(nullptr, nullptr);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
}

TEST(XMLReaderTest, TagTableIsExact)
{
    // A name's position in this array is its expected tag number, so the order matters and a new
    // tag needs both a new entry and a higher loop limit.
    const char* names[] = {"nta",    "imports",     "declaration", "template", "instantiation", "system",
                           "name",   "parameter",   "location",    "init",     "transition",    "urgent",
                           "committed", "branchpoint", "source",   "target",   "label",         "nail"};
    for (int32_t tag = 0; tag < 18; ++tag) {
        EXPECT_EQ(TagTable::lookup(names[tag], std::strlen(names[tag])), tag) << names[tag];
    }
    // Near misses: other case, a cut-off name, a known name with a letter added, and the empty
    // name. Each must give -1, so a match on a prefix or regardless of case would fail here.
    for (const char* other : {"Nta", "NTA", "nt", "queries", "labels", "instantiations", "", "xyz", "nailx"}) {
        EXPECT_EQ(TagTable::lookup(other, std::strlen(other)), -1) << other;
    }
    // Prefixed names are matched by their local name.
    Load prefixed("<u:nta xmlns:u=\"urn:x\"><u:system>process T() { state A; init A; } system T;</u:system>"
                  "</u:nta>");
    EXPECT_EQ(prefixed.thrown, "");
    EXPECT_EQ(prefixed.errors(), Messages{});
}

} // namespace

namespace {

// A template's declaration element is read with the grammar of the global
// declarations, which also declares templates.  A template declared there
// is refused where it is declared; the template around it is read on as
// if it were not there, in either syntax, and nothing escapes the walk.
TEST(XMLReaderTest, ATemplateDeclaredInsideATemplateIsRefused)
{
    // The two rows differ in the parentheses after Q, which belong to the new syntax only. The
    // arrow is written with &gt; because the text is pasted into XML.
    struct Case {
        bool newSyntax;
        std::string nested;
    } const cases[] = {
        {true, "int n;\nprocess Q() { state B; init B; trans B -&gt; B {}; }\nint m;"},
        {false, "int n;\nprocess Q { state B; init B; trans B -&gt; B {}; }\nint m;"},
    };
    for (const Case& c : cases) {
        const std::string document =
            "<nta><declaration>clock x;</declaration><template><name>T</name><declaration>" + c.nested +
            "</declaration><location id=\"a\"><name>A</name></location><init ref=\"a\"/>"
            "<transition><source ref=\"a\"/><target ref=\"a\"/></transition></template>"
            "<system>system T;</system></nta>";
        Load load(document, c.newSyntax);
        ASSERT_EQ(load.thrown, "") << c.nested;
        ASSERT_FALSE(load.placedErrors().empty()) << c.nested;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test that leaves the columns open. The line is 2 because "int n;" fills the first.
        EXPECT_EQ(load.placedErrors().front().rfind("$Templates_cannot_be_declared_inside_templates in "
                                                     "/nta/template[1]/declaration at line 2", 0),
                  0u)
            << load.placedErrors().front();
        // Exactly one error: the state, init and edge inside Q add none of their own.
        EXPECT_EQ(load.errors().size(), 1u) << c.nested;
        const template_t* t = load.templateNamed("T");
        ASSERT_NE(t, nullptr);
        // One location and one edge are T's own A and its loop; neither B nor its edge leaked in
        // from Q.
        EXPECT_EQ(t->locations.size(), 1u);
        EXPECT_EQ(t->edges.size(), 1u);
        std::vector<std::string> locals;
        for (const variable_t& v : t->declarations.variables) locals.push_back(v.symbol.getName());
        // The declarations on both sides of the refused template, n before it and m after it, are
        // kept in T.
        EXPECT_EQ(locals, (std::vector<std::string>{"n", "m"}));
    }
    // After an earlier error the nested template is taken for one a broken
    // text left open, and closes the one around it; what follows of that
    // one is refused, each part by itself.
    Load load("<nta><declaration>int y = z;</declaration><template><name>T</name><declaration>process Q() { "
              "state B; init B; }</declaration><location id=\"a\"><name>A</name></location><init ref=\"a\"/>"
              "<transition><source ref=\"a\"/><target ref=\"a\"/></transition></template>"
              "<system>system T;</system></nta>");
    ASSERT_EQ(load.thrown, "");
    // The unknown z in the global declaration is what makes the difference: with it recorded
    // first, the nested template leads to three errors instead of one, the last of them from T's
    // own transition, whose source can no longer be found.
    EXPECT_EQ(load.errors(), (Messages{"$Unknown_identifier: z", "$Templates_cannot_be_declared_inside_templates",
                                       "$Location_expected", "$No_such_location_or_branchpoint_(source)"}));
}

} // namespace
