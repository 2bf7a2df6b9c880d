/*
 * Turns an XML model document into calls on a ParserBuilder in one forward pass over libxml2's
 * pull reader. The read... methods follow the element order that parse() expects: each uses
 * begin() to test whether its element comes next and moves on with read(), which also keeps the
 * XPath of the current place. Text goes to parseXTAPart and structure goes straight to the
 * builder. Location and branchpoint ids are stored as they are met, so they must come before the
 * init and transition elements that refer to them. A TypeException becomes a reported error, while
 * a runtime_error from the walk ends the parse.
 */
#include "model/builders/xmlreader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "model/exceptions.h"

namespace NARV {

namespace {

// The values are array indices: XPATH_PIECES and the opened counters of a level are subscripted
// with them, and the slots in TagTable::lookup hold them. A new or renumbered tag needs matching
// changes in all of these.
enum Tag : int32_t {
    TAG_NTA = 0,
    TAG_IMPORTS = 1,
    TAG_DECLARATION = 2,
    TAG_TEMPLATE = 3,
    TAG_INSTANTIATION = 4,
    TAG_SYSTEM = 5,
    TAG_NAME = 6,
    TAG_PARAMETER = 7,
    TAG_LOCATION = 8,
    TAG_INIT = 9,
    TAG_TRANSITION = 10,
    TAG_URGENT = 11,
    TAG_COMMITTED = 12,
    TAG_BRANCHPOINT = 13,
    TAG_SOURCE = 14,
    TAG_TARGET = 15,
    TAG_LABEL = 16,
    TAG_NAIL = 17
};

// libxml2's node types that the walk tells apart.
constexpr int NODE_ELEMENT = 1;
constexpr int NODE_TEXT = 3;
constexpr int NODE_PROCESSING_INSTRUCTION = 7;
constexpr int NODE_COMMENT = 8;
constexpr int NODE_WHITESPACE = 13;
constexpr int NODE_SIGNIFICANT_WHITESPACE = 14;
constexpr int NODE_END_ELEMENT = 15;

// Path pieces per tag; the indexed ones are followed by the element's
// position among its same-named siblings and "]".
const struct {
    const char* piece;
    bool indexed;
} XPATH_PIECES[18] = {
    {"/nta", false},          {"/imports", false},   {"/declaration", false}, {"/template[", true},
    {"/instantiation", false}, {"/system", false},   {"/name", false},        {"/parameter", false},
    {"/location[", true},     {"/init", false},      {"/transition[", true},  {"/urgent", false},
    {"/committed", false},    {"/branchpoint[", true}, {"/source", false},    {"/target", false},
    {"/label[", true},        {"/nail[", true},
};

// An attribute of the current element without a namespace, with the value
// that xmlTextReaderGetAttribute gives (absent: empty()), held in a string
// of its own so that it outlives the reader's next steps.  A value of one
// text node is read in place; any other form (entity references, defaults
// of a DTD) goes through libxml2's copy.
class Attribute {
public:
    // Must be built while the reader still stands on the element's start, so callers do it before
    // their first read().
    Attribute(xmlTextReaderPtr reader, const char* name)
    {
        const xmlChar* key = reinterpret_cast<const xmlChar*>(name);
        xmlNodePtr node = xmlTextReaderCurrentNode(reader);
        if (node != nullptr && node->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
                // A prefixed attribute such as x:id does not match a plain id.
                if (a->ns != nullptr || !xmlStrEqual(a->name, key)) {
                    continue;
                }
                xmlNodePtr child = a->children;
                // An empty value has no child node, so it leaves the loop and takes the copying
                // path below, as a value split into several nodes does.
                if (child != nullptr && child->next == nullptr && child->content != nullptr &&
                    (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)) {
                    present = true;
                    value = reinterpret_cast<const char*>(child->content);
                    return;
                }
                break;
            }
        }
        // The string returned here belongs to the caller and has to go back through xmlFree. A
        // null result leaves the attribute absent.
        if (xmlChar* copy = xmlTextReaderGetAttribute(reader, key)) {
            present = true;
            value = reinterpret_cast<const char*>(copy);
            xmlFree(copy);
        }
    }
    Attribute(const Attribute&) = delete;
    Attribute& operator=(const Attribute&) = delete;

    // Means that the attribute is absent, not that its value has no characters.
    bool empty() const { return !present; }
    const char* get() const { return present ? value.c_str() : nullptr; }

private:
    bool present = false;
    std::string value;
};

// Copying is deleted and there is no move constructor, so returning by value relies on C++17's
// guaranteed elision: the object is built directly in the caller's variable.
Attribute attribute(xmlTextReaderPtr reader, const char* name)
{
    return Attribute(reader, name);
}

// Character classes of names, on bytes in the C locale: bytes of UTF-8
// names are neither blanks nor letters.
bool isBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Also true for an empty string, which lets readLocation treat a missing name and a blank one
// alike.
bool isBlankText(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return isBlank(static_cast<unsigned char>(c)); });
}

} // namespace

// ---------------------------------------------------------------- tag table

int32_t TagTable::lookup(const char* name, size_t length)
{
    // A perfect hash over the 18 names: their length and two of their
    // bytes put each in a slot of its own, so one comparison decides.
    static const struct {
        const char* name;
        int32_t tag;
    } slots[32] = {
        {nullptr, -1},           {nullptr, -1},          {"declaration", TAG_DECLARATION}, {"name", TAG_NAME},
        {"parameter", TAG_PARAMETER}, {nullptr, -1},     {"committed", TAG_COMMITTED},    {nullptr, -1},
        {"transition", TAG_TRANSITION}, {nullptr, -1},   {nullptr, -1},                   {"nta", TAG_NTA},
        {"urgent", TAG_URGENT},  {"system", TAG_SYSTEM}, {nullptr, -1},                   {"source", TAG_SOURCE},
        {nullptr, -1},           {"branchpoint", TAG_BRANCHPOINT}, {"imports", TAG_IMPORTS}, {"template", TAG_TEMPLATE},
        {nullptr, -1},           {nullptr, -1},          {nullptr, -1},                   {"nail", TAG_NAIL},
        {"label", TAG_LABEL},    {"target", TAG_TARGET}, {nullptr, -1},                   {nullptr, -1},
        {nullptr, -1},           {"location", TAG_LOCATION}, {"init", TAG_INIT},          {"instantiation", TAG_INSTANTIATION},
    };
    // The shortest name is "nta" with 3 bytes and the longest "instantiation" with 13. The lower
    // bound also keeps the read of bytes[1] below inside the name.
    if (name == nullptr || length < 3 || length > 13) {
        return -1;
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name);
    // For "nta" this is 3 + 3*116 + 12*97 = 1515, and 1515 & 31 = 11, the slot that holds it.
    // Adding or renaming a tag can make two names collide, so the formula and the table must be
    // worked out together.
    size_t slot = (length + 3 * bytes[1] + 12 * bytes[length - 1]) & 31;
    const char* candidate = slots[slot].name;
    // Unknown names can hash to an occupied slot, so the full comparison is what rejects them.
    // Checking the length first keeps memcmp within the candidate.
    if (candidate == nullptr || std::strlen(candidate) != length || std::memcmp(candidate, name, length) != 0) {
        return -1;
    }
    return slots[slot].tag;
}

// ---------------------------------------------------------------- the reader

XMLReader::XMLReader(xmlTextReaderPtr reader, ParserBuilder* builder, bool newSyntax)
    : reader(reader), builder(builder), newSyntax(newSyntax)
{
    // The reader belongs to this object from here on. The outermost level has to exist before
    // read(), which records the first element in it, and the walk then starts on the document's
    // first node.
    try {
        levels.emplace_back();
        read();
    } catch (...) {
        // No destructor runs for a reader that was never constructed.
        xmlFreeTextReader(reader);
        throw;
    }
}

XMLReader::~XMLReader()
{
    xmlFreeTextReader(reader);
}

// Moves one node forward and keeps levels and path in step. levels holds one entry per open
// element plus the outermost one; each entry remembers the last child opened in it, how many of
// each tag it has seen and where that child's path ends. Leaving an element is handled before the
// move, entering one after it.
void XMLReader::read()
{
    int type = xmlTextReaderNodeType(reader);
    // libxml2 delivers no end node for an element written as <urgent/>, so its level is closed
    // when the walk leaves the start node.
    if (type == NODE_END_ELEMENT || (type == NODE_ELEMENT && xmlTextReaderIsEmptyElement(reader) > 0)) {
        int32_t tag = getElement();
        if (levels.size() < 2) {
            throw std::runtime_error("Invalid nesting in XML document");
        }
        levels.pop_back();
        if (levels.back().last != tag) {
            throw std::runtime_error("Invalid nesting in XML document");
        }
        // The path keeps the element just closed, so it still names that element until the next
        // one opens.
        path.resize(levels.back().end);
    }
    // The end of the document and a parse error both arrive here as a value other than 1. Running
    // out of nodes is an error because parse() stops by itself once the system text has been read.
    if (xmlTextReaderRead(reader) != 1) {
        throw std::runtime_error("Unexpected end of XML document");
    }
    if (xmlTextReaderNodeType(reader) == NODE_ELEMENT) {
        int32_t tag = getElement();
        const size_t depth = levels.size();
        // Cuts the path back to the parent before the new piece is added. With "/nta" ending at 4,
        // a first template gives "/nta/template[1]" ending at 16; when a second one opens, the
        // path shrinks to 4 again and becomes "/nta/template[2]".
        path.resize(depth > 1 ? levels[depth - 2].end : 0);
        Level& level = levels.back();
        level.last = tag;
        // Counts per parent and per tag, so numbering starts again at 1 inside each new parent.
        ++level.opened[tag];
        path += XPATH_PIECES[tag].piece;
        if (XPATH_PIECES[tag].indexed) {
            path += std::to_string(level.opened[tag]);
            path += ']';
        }
        level.end = path.size();
        // The fresh level is for the children of the element just opened; read() removes it when
        // that element is left.
        levels.emplace_back();
    }
}

// Advances to the next element start and tells whether it has the wanted tag. It stays on that
// element either way, so a failed test costs nothing and the next method can try its own tag;
// calling it twice in a row is harmless too. End tags are passed over like text. With skipEmpty,
// empty elements of the tag are stepped over, yet they still count in the XPath: after one
// <transition/>, the next transition is number 2.
bool XMLReader::begin(int32_t tag, bool skipEmpty)
{
    for (;;) {
        while (xmlTextReaderNodeType(reader) != NODE_ELEMENT) {
            read();
        }
        if (getElement() != tag) {
            return false;
        }
        if (!skipEmpty || xmlTextReaderIsEmptyElement(reader) <= 0) {
            return true;
        }
        read();
    }
}

// Works on start and end nodes alike. A name outside the tag table ends the whole parse, so the
// tags returned are valid array indices.
int32_t XMLReader::getElement()
{
    const char* name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader));
    int32_t tag = name == nullptr ? -1 : TagTable::lookup(name, std::strlen(name));
    if (tag == -1) {
        throw std::runtime_error("Unknown tag in XML file");
    }
    return tag;
}

size_t XMLReader::xPathLength(int32_t tag) const
{
    // Up to the outermost open element of the tag, else the innermost.
    for (const Level& level : levels) {
        if (level.last < 0) {
            break;
        }
        if (level.last == tag) {
            return level.end;
        }
    }
    return path.size();
}

std::string XMLReader::getXPath(int32_t tag)
{
    return path.substr(0, xPathLength(tag));
}

// Collects the text from the current node up to the next element start or end, and leaves the
// reader there. The result points into textRead and is overwritten by the next call. It is null
// when no real text node was seen, so an element holding just blanks or comments counts as having
// no text.
const char* XMLReader::currentText()
{
    // A comment or a processing instruction inside a label or declaration
    // is markup, not the end of the text: the text after it is read too.
    // Each character of it, its marks included, becomes a blank (line
    // breaks stay), so that the places of what follows do not move (a
    // processing instruction is taken as written with one blank after its
    // target, which the reader does not keep).
    textPath = path;
    textRead.clear();
    bool found = false;
    const auto blank = [this](const char* text) {
        for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
            textRead += *c == '\n' ? '\n' : ' ';
        }
    };
    for (;;) {
        const int type = xmlTextReaderNodeType(reader);
        if (type == NODE_COMMENT) {
            // Four blanks stand for the opening mark and three for the closing one: a comment
            // around "ab" takes 4 + 2 + 3 = 9 places, as it does in the document.
            textRead += "    ";
            blank(reinterpret_cast<const char*>(xmlTextReaderConstValue(reader)));
            textRead += "   ";
        } else if (type == NODE_PROCESSING_INSTRUCTION) {
            const char* value = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader));
            textRead += "  ";
            blank(reinterpret_cast<const char*>(xmlTextReaderConstName(reader)));
            if (value != nullptr && *value != '\0') {
                textRead += ' ';
                blank(value);
            }
            textRead += "  ";
        } else if (type == NODE_TEXT || type == NODE_WHITESPACE || type == NODE_SIGNIFICANT_WHITESPACE) {
            const char* value = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader));
            textRead += value != nullptr ? value : "";
            // Blank nodes are kept for their positions but do not make the text count as present.
            found = found || type == NODE_TEXT;
        } else {
            break;
        }
        read();
    }
    return found ? textRead.c_str() : nullptr;
}

void XMLReader::report(const char* message)
{
    // The message is data: never a format.
    builder->handleError(formatMessage("%s", message));
}

// Gives later reports a one-place span at the given element. It has to be called again after any
// text has been parsed, since that moves the span into the text.
void XMLReader::startAt(const std::string& path)
{
    ScanPosition::startFragment(builder, path);
    ScanPosition::advance(builder, 1);
}

void XMLReader::addToIdMap(const char* id, const std::string& name)
{
    // An element without an id has a name but no reference can reach it.
    if (id != nullptr) {
        // A repeated id replaces the earlier name, so later references reach the last element that
        // carried it.
        ids[id] = name;
    }
}

// Uses the path saved by the latest currentText(), so the text passed in should come from that
// call. readInvariant takes a result of 0 as success.
int XMLReader::parseText(const char* text, ParsePart part)
{
    return parseXTAPart(text, builder, newSyntax, part, textPath);
}

// Knows only ids already walked past. A missing or unknown reference throws a runtime_error, which
// the TypeException handlers of the callers do not catch, so it ends the parse.
std::string XMLReader::resolveReference(const char* ref)
{
    if (ref == nullptr) {
        throw std::runtime_error("Missing reference");
    }
    auto found = ids.find(ref);
    if (found == ids.end()) {
        throw std::runtime_error("Missing reference");
    }
    return found->second;
}

// Returns the name without surrounding blanks, or "" when the element is absent, has no text or is
// refused; just the refusals are reported. " P1 " gives "P1", "1P" fails on its first character,
// and "P 1" fails because something is left after the trailing blanks.
std::string XMLReader::readIdentifier()
{
    if (!begin(TAG_NAME, true)) {
        return "";
    }
    read();
    const char* text = currentText();
    if (text == nullptr) {
        return "";
    }
    std::string value = text;
    // The span covers the whole text, blanks included, so each report below marks the full content
    // of the name element.
    ScanPosition::startFragment(builder, textPath);
    ScanPosition::advance(builder, static_cast<uint32_t>(value.size()));

    size_t i = 0;
    size_t n = value.size();
    while (i < n && isBlank(static_cast<unsigned char>(value[i]))) {
        ++i;
    }
    if (i == n) {
        report("Identifier expected");
        return "";
    }
    unsigned char first = static_cast<unsigned char>(value[i]);
    if (!isLetter(first) && first != '_') {
        report("Invalid identifier");
        return "";
    }
    size_t start = i;
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        // '$' and '#' are accepted after the first character but not as the first.
        if (!isLetter(c) && !isDigit(c) && c != '_' && c != '$' && c != '#') {
            break;
        }
        ++i;
    }
    std::string name = value.substr(start, i - start);
    while (i < n && isBlank(static_cast<unsigned char>(value[i]))) {
        ++i;
    }
    if (i != n) {
        report("Invalid identifier");
        return "";
    }
    // The keyword sets are fixed here and do not depend on newSyntax.
    if (isKeyword(name.c_str(), SYNTAX_OLD | SYNTAX_PROPERTY)) {
        report("$Keywords_are_not_allowed_here");
        return "";
    }
    return name;
}

bool XMLReader::readDeclaration()
{
    if (!begin(TAG_DECLARATION, true)) {
        return false;
    }
    read();
    if (const char* text = currentText()) {
        parseText(text, S_DECLARATION);
    }
    return true;
}

bool XMLReader::readParameter()
{
    if (!begin(TAG_PARAMETER, true)) {
        return false;
    }
    read();
    if (const char* text = currentText()) {
        parseText(text, S_PARAMETERS);
    }
    return true;
}

// Unlike a declaration, an empty element is not skipped: the parser runs on "" so that the S_INST
// part is still processed. Only an absent element leaves it out.
bool XMLReader::readInstantiation()
{
    if (!begin(TAG_INSTANTIATION, false)) {
        return false;
    }
    read();
    const char* text = currentText();
    parseText(text != nullptr ? text : "", S_INST);
    return true;
}

bool XMLReader::readSystem()
{
    // A missing element is reported against the root, and parse() still goes on to done().
    if (!begin(TAG_SYSTEM, false)) {
        startAt(getXPath(TAG_NTA));
        report("$Missing_system_tag");
        return false;
    }
    read();
    const char* text = currentText();
    parseText(text != nullptr ? text : "", S_SYSTEM);
    return true;
}

bool XMLReader::readTemplate()
{
    if (!begin(TAG_TEMPLATE, true)) {
        return false;
    }
    // A local copy is needed because the path member moves with every element and elementPath is
    // reused by the locations and transitions inside.
    std::string path = getXPath(TAG_TEMPLATE);
    read();
    try {
        std::string name = readIdentifier();
        // Parameters are parsed before procBegin, so the builder has already received them when
        // the template opens.
        readParameter();
        startAt(path);
        builder->procBegin(name.c_str());
        readDeclaration();
        while (readLocation()) {
        }
        while (readBranchpoint()) {
        }
        // The declarations and labels read so far have moved the span, so it is set back to the
        // template before a missing init is reported.
        startAt(path);
        readInit();
        while (readTransition()) {
        }
        startAt(path);
        builder->procEnd();
    } catch (const TypeException& e) {
        // The rest of this template's calls are skipped, procEnd included if it had not been
        // reached.
        report(e.what());
    }
    return true;
}

bool XMLReader::readLocation()
{
    if (!begin(TAG_LOCATION, false)) {
        return false;
    }
    try {
        elementPath.assign(path, 0, xPathLength(TAG_LOCATION));
        Attribute id = attribute(reader, "id");
        read();
        std::string name = readIdentifier();
        bool hasInvariant = false;
        while (begin(TAG_LABEL, true)) {
            // The call must stand on the left of ||. The other way round, a true hasInvariant
            // would skip it, the label would not be consumed and the loop would never end.
            hasInvariant = readInvariant() || hasInvariant;
        }
        // The marks are accepted in this order, urgent before committed.
        bool urgent = readUrgent();
        bool committed = readCommitted();
        if (isBlankText(name)) {
            // A location with id "id0" and no usable name becomes "_id0".
            name = "_" + std::string(id.empty() ? "" : id.get());
        }
        // Stored before the builder is called, so edges can still refer to this location when
        // procState throws.
        addToIdMap(id.get(), name);
        startAt(elementPath);
        builder->procState(name.c_str(), hasInvariant);
        if (committed) {
            builder->procStateCommit(name.c_str());
        }
        if (urgent) {
            builder->procStateUrgent(name.c_str());
        }
    } catch (const TypeException& e) {
        report(e.what());
    }
    return true;
}

// Consumes one label of any kind but parses it only when its kind is "invariant". True means that
// the text parsed without failure, which is what procState is told through hasInvariant.
bool XMLReader::readInvariant()
{
    if (!begin(TAG_LABEL, true)) {
        return false;
    }
    Attribute kind = attribute(reader, "kind");
    read();
    const char* text = currentText();
    if (text == nullptr) {
        return false;
    }
    if (!kind.empty() && std::strcmp(kind.get(), "invariant") == 0) {
        return parseText(text, S_INVARIANT) == 0;
    }
    return false;
}

// Empty elements must not be skipped here, since the presence of the element is the whole message.
bool XMLReader::readMark(int32_t tag)
{
    if (!begin(tag, false)) {
        return false;
    }
    read();
    return true;
}

bool XMLReader::readUrgent()
{
    return readMark(TAG_URGENT);
}

bool XMLReader::readCommitted()
{
    return readMark(TAG_COMMITTED);
}

bool XMLReader::readBranchpoint()
{
    if (!begin(TAG_BRANCHPOINT, false)) {
        return false;
    }
    try {
        elementPath.assign(path, 0, xPathLength(TAG_BRANCHPOINT));
        Attribute id = attribute(reader, "id");
        read();
        // Branchpoints have no name of their own in this walk; the id alone makes it, so "id7"
        // gives "_id7".
        std::string name = "_" + std::string(id.empty() ? "" : id.get());
        addToIdMap(id.get(), name);
        startAt(elementPath);
        builder->procBranchpoint(name.c_str());
    } catch (const TypeException& e) {
        report(e.what());
    }
    return true;
}

bool XMLReader::readInit()
{
    if (!begin(TAG_INIT, false)) {
        // The reader stays on whatever element was found, so the transitions can still be read.
        report("$Missing_initial_location");
        return false;
    }
    Attribute ref = attribute(reader, "ref");
    if (ref.empty()) {
        report("$Missing_initial_location");
    } else {
        std::string name = resolveReference(ref.get());
        // Caught here and not in readTemplate, so that a refused initial location does not cost
        // the template its transitions.
        try {
            builder->procStateInit(name.c_str());
        } catch (const TypeException& e) {
            report(e.what());
        }
    }
    read();
    return true;
}

// Shared by source and target, which every non-empty transition must have in that order. A missing
// element or reference throws a runtime_error and ends the parse.
std::string XMLReader::readEnd(int32_t tag, const char* missing)
{
    if (!begin(tag, false)) {
        throw std::runtime_error(missing);
    }
    Attribute ref = attribute(reader, "ref");
    std::string name = resolveReference(ref.get());
    read();
    return name;
}

std::string XMLReader::readSource()
{
    return readEnd(TAG_SOURCE, "Missing source element");
}

std::string XMLReader::readTarget()
{
    return readEnd(TAG_TARGET, "Missing target element");
}

bool XMLReader::readLabel()
{
    if (!begin(TAG_LABEL, true)) {
        return false;
    }
    Attribute kind = attribute(reader, "kind");
    read();
    const char* text = currentText();
    if (text == nullptr || kind.empty()) {
        // Returns true because the label has been consumed and the caller's loop should try the
        // next one.
        return true;  // a label without a kind is ignored like one of an unknown kind
    }
    static const struct {
        const char* kind;
        ParsePart part;
    } parts[] = {
        {"invariant", S_INVARIANT}, {"select", S_SELECT},     {"guard", S_GUARD},
        {"synchronisation", S_SYNC}, {"assignment", S_ASSIGN}, {"probability", S_PROBABILITY},
    };
    // Kinds are compared exactly, case included. An unmatched kind leaves its text unparsed.
    for (const auto& entry : parts) {
        if (std::strcmp(kind.get(), entry.kind) == 0) {
            parseText(text, entry.part);
            break;
        }
    }
    return true;
}

bool XMLReader::readTransition()
{
    if (!begin(TAG_TRANSITION, true)) {
        return false;
    }
    try {
        // An unknown source or target is reported at the edge itself; the
        // span last set belongs to whatever text was read before, often a
        // label of another edge.
        elementPath.assign(path, 0, xPathLength(TAG_TRANSITION));
        bool controllable = true;
        std::string action = "SKIP";
        Attribute controllableValue = attribute(reader, "controllable");
        if (!controllableValue.empty()) {
            // Only the exact value "true" keeps the edge controllable; "True" or an empty value
            // makes it uncontrollable.
            controllable = std::strcmp(controllableValue.get(), "true") == 0;
        }
        // An uncontrollable edge gets an empty action, and its action attribute is not looked at.
        // A controllable one without the attribute keeps "SKIP".
        if (!controllable) {
            action = "";
        } else {
            Attribute actionValue = attribute(reader, "action");
            if (!actionValue.empty()) {
                action = actionValue.get();
            }
        }
        read();
        std::string source = readSource();
        std::string target = readTarget();
        startAt(elementPath);
        // The edge is opened before its labels are parsed, because the parser hands their contents
        // to the builder between procEdgeBegin and procEdgeEnd.
        builder->procEdgeBegin(source.c_str(), target.c_str(), controllable, action.c_str());
        while (readLabel()) {
        }
        // Empty nails are already passed over by begin(); the read() steps into those with
        // content.
        while (begin(TAG_NAIL, true)) {
            read();
        }
        builder->procEdgeEnd(source.c_str(), target.c_str());
    } catch (const TypeException& e) {
        report(e.what());
    }
    return true;
}

// Fixes the order of the top-level elements: declaration, templates, instantiation, system.
// Nothing after the system text is read before done() is called.
void XMLReader::parse()
{
    if (!begin(TAG_NTA, true)) {
        throw std::runtime_error("$Missing_nta_element");
    }
    read();
    readDeclaration();
    while (readTemplate()) {
    }
    readInstantiation();
    readSystem();
    builder->done();
}

// ---------------------------------------------------------------- entry points

namespace {

// No entity substitution, no DTD loading, no network, no XInclude: the
// document is read as it stands and nothing else is opened.
constexpr int MEMORY_OPTIONS = XML_PARSE_NOCDATA | XML_PARSE_NONET;
// Unlike the memory options, these also drop ignorable blank nodes. Finding elements is
// unaffected, since begin() passes over such nodes.
constexpr int FILE_OPTIONS = XML_PARSE_NOCDATA | XML_PARSE_NOBLANKS | XML_PARSE_NONET;

// libxml2 writes its diagnostics to standard error unless told otherwise; a
// front end that pipes standard error and never reads it would block the
// engine once the pipe is full.  Its diagnostics are dropped: the walk
// reports the document's faults itself.  The previous handlers are put
// back on every way out.
class QuietErrors {
public:
    // The current handlers are saved in the initialiser list, before the body replaces them.
    QuietErrors()
        : generic(xmlGenericError), genericContext(xmlGenericErrorContext),
          structured(xmlStructuredError), structuredContext(xmlStructuredErrorContext)
    {
        xmlSetGenericErrorFunc(nullptr, &dropGeneric);
        xmlSetStructuredErrorFunc(nullptr, &dropStructured);
    }
    ~QuietErrors()
    {
        xmlSetGenericErrorFunc(genericContext, generic);
        xmlSetStructuredErrorFunc(structuredContext, structured);
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    static void dropGeneric(void*, const char*, ...) {}
    static void dropStructured(void*, xmlErrorPtr) {}

    xmlGenericErrorFunc generic;
    void* genericContext;
    xmlStructuredErrorFunc structured;
    void* structuredContext;
};

// Returns -1 when no reader could be made and 0 once the walk has finished, even if errors were
// reported to the builder on the way. Exceptions pass through, and the walker's destructor frees
// the reader.
int walk(xmlTextReaderPtr reader, ParserBuilder* builder, bool newSyntax)
{
    if (reader == nullptr) {
        return -1;
    }
    XMLReader walker(reader, builder, newSyntax);
    walker.parse();
    return 0;
}

} // namespace

int parseXMLBuffer(const char* text, ParserBuilder* builder, bool newSyntax)
{
    // libxml2 makes a reader even for an empty text; there is no document
    // to read all the same.
    size_t length = text == nullptr ? 0 : std::strlen(text);
    // libxml2 takes the size as an int, so a longer text is refused before the cast could change
    // its value.
    if (length == 0 || length > static_cast<size_t>(INT_MAX)) {
        return -1;
    }
    // Declared before the walk so that the handlers stay silenced until the reader has been freed,
    // and are restored when an exception leaves.
    QuietErrors quiet;
    return walk(xmlReaderForMemory(text, static_cast<int>(length), "", nullptr, MEMORY_OPTIONS), builder,
                newSyntax);
}

int parseXMLFile(const char* fileName, ParserBuilder* builder, bool newSyntax)
{
    QuietErrors quiet;
    return walk(xmlReaderForFile(fileName, nullptr, FILE_OPTIONS), builder, newSyntax);
}

} // namespace NARV
