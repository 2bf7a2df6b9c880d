// Reads an XML model document with libxml2's streaming reader: the
// structure goes to the builder directly, every element text through the
// text parser with the element's path as its position.
#ifndef VESKAR_MODEL_BUILDERS_XMLREADER_H
#define VESKAR_MODEL_BUILDERS_XMLREADER_H

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <string>
#include <vector>

#include <libxml/xmlreader.h>

#include "model/parser/builder.h"
#include "model/parser/parser.h"

namespace NARV {

// Errors of a document's shape ("$Missing_nta_element", "Unknown tag in XML
// file", "Invalid nesting in XML document", "Unexpected end of XML
// document", "Missing reference", "Missing source element", "Missing
// target element") end the walk as std::runtime_error; errors of its
// content are reported to the builder and the walk goes on.
class XMLReader {
public:
    // Takes ownership of the libxml2 reader, also when construction fails.
    XMLReader(xmlTextReaderPtr reader, ParserBuilder* builder, bool newSyntax);
    virtual ~XMLReader();

    XMLReader(const XMLReader&) = delete;
    XMLReader& operator=(const XMLReader&) = delete;

    void parse();

protected:
    void read();
    bool begin(int32_t tag, bool skipEmpty = true);
    int32_t getElement();
    std::string getXPath(int32_t tag);
    // The length of the prefix of path that getXPath answers.
    size_t xPathLength(int32_t tag) const;
    int parseText(const char* text, ParsePart part);
    std::string resolveReference(const char* ref);
    std::string readIdentifier();
    bool readDeclaration();
    bool readParameter();
    bool readInstantiation();
    bool readSystem();
    bool readTemplate();
    bool readLocation();
    bool readBranchpoint();
    bool readInit();
    bool readInvariant();
    bool readUrgent();
    bool readCommitted();
    bool readTransition();
    std::string readSource();
    std::string readTarget();
    bool readLabel();

private:
    xmlTextReaderPtr reader;
    // Names of locations and branchpoints by id, over the whole document.
    std::unordered_map<std::string, std::string> ids;  // looked up only
    ParserBuilder* builder;
    bool newSyntax;
    // One level per open element (and the document's own): the tag of its
    // child opened last, how many children of each tag it has opened, and
    // where that child's piece ends in the path, so that a path costs
    // nothing per sibling and is not rebuilt per label.
    struct Level {
        int32_t last = -1;
        uint32_t opened[18] = {};
        size_t end = 0;
    };
    std::vector<Level> levels;
    // The path of the innermost element opened: the pieces of the levels'
    // last children.
    std::string path;
    // The path of the location, branchpoint or edge being read, kept from
    // one to the next so that it is not allocated for each.
    std::string elementPath;
    // The text currentText read last, and the path of its element.
    std::string textRead;
    std::string textPath;

    // The text from the current node on: its text nodes with the XML
    // comments among them blanked out; null where no text node comes
    // before the next element or end of element.  The walk is left after
    // the text; valid until the next call.
    const char* currentText();
    void report(const char* message);
    void startAt(const std::string& path);
    void addToIdMap(const char* id, const std::string& name);
    // An element that is there or not (urgent, committed).
    bool readMark(int32_t tag);
    // The location or branchpoint that a source or target refers to.
    std::string readEnd(int32_t tag, const char* missing);
};

// The element names of the document format and their tag numbers.
class TagTable {
public:
    // The tag of the name, or -1 when it is none of the format's.
    static int32_t lookup(const char* name, size_t length);
};

// 0 after a completed walk, -1 when there is no document to read (an empty
// text or an unreadable file).  Exceptions of the walk pass on; the
// libxml2 reader is freed on every way out.
int parseXMLBuffer(const char* text, ParserBuilder* builder, bool newSyntax);
int parseXMLFile(const char* fileName, ParserBuilder* builder, bool newSyntax);

} // namespace NARV

#endif
