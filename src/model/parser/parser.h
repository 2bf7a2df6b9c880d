// Entry points of the model text parser and its position tracker.
//
// One parse runs at a time: the scanner and the parser keep their state
// process-wide, and a builder operation must not start another parse.
#ifndef VESKAR_MODEL_PARSER_PARSER_H
#define VESKAR_MODEL_PARSER_PARSER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "model/parser/builder.h"

// Which part of the modelling language a text holds; selects the start
// token of the grammar.
enum ParsePart : uint32_t {
    S_XTA = 0,             // a whole system
    S_DECLARATION = 1,     // declarations
    S_LOCAL_DECL = 2,      // a template's local declarations
    S_INST = 3,            // instantiations
    S_SYSTEM = 4,          // declarations, system line and progress
    S_PARAMETERS = 5,      // a parameter list
    S_INVARIANT = 6,       // an invariant, left on the expression stack
    S_SELECT = 7,          // a select list
    S_GUARD = 8,           // a guard, handed to the current edge
    S_SYNC = 9,            // a synchronisation
    S_ASSIGN = 10,         // an update, handed to the current edge
    S_EXPRESSION = 11,     // an expression, left on the expression stack
    S_EXPRESSION_LIST = 12,
    S_PROPERTY = 13,
    S_XTA_PROCESS = 14,    // one template declaration
    S_PROBABILITY = 15     // a probability weight, handed to the current edge
};

// Scanner modes; a model parse uses SYNTAX_OLD or SYNTAX_NEW, a property
// parse SYNTAX_PROPERTY, optionally with SYNTAX_QUERY_EXTRAS.
enum Syntax : uint32_t {
    SYNTAX_OLD = 1,
    SYNTAX_NEW = 2,
    SYNTAX_PROPERTY = 4,
    SYNTAX_QUERY_EXTRAS = 32
};

// All entry points return 0 when the parser accepted the text (possibly
// after recovering from reported syntax errors) and -1 when it gave up.
// Errors go to the builder; callers judge by what the builder recorded.
// TypeException of a fatal scanner failure, NotSupportedException of a
// builder and exceptions of the builder's reporting hooks leave the entry
// point.
int parseXTAPart(const char* text, NARV::ParserBuilder* builder, bool newSyntax,
                 ParsePart part, const std::string& path);
int parseXTABuffer(const char* text, NARV::ParserBuilder* builder, bool newSyntax);
int parseXTAFile(FILE* file, NARV::ParserBuilder* builder, bool newSyntax);
int parsePropertyBuffer(const char* text, NARV::ParserBuilder* builder, bool queryExtras);
int parsePropertyFile(FILE* file, NARV::ParserBuilder* builder, bool queryExtras);

// The message key of an English parser message; other texts unchanged.
const char* lookupMessage(const char* text);

// Whether `word` is a keyword in one of the modes of `mode`.
bool isKeyword(const char* word, uint32_t mode);

// The running character position shared by every text the process scans;
// spans and position marks come from here.
class ScanPosition {
public:
    // Starts a new text: line 1, offset 0, one past the previous position,
    // and registers the first position mark.
    static void startFragment(NARV::ParserBuilder* builder, const std::string& path);
    // Gives the next n characters a span (setPosition) and moves past them;
    // returns the position before.
    static uint32_t advance(NARV::ParserBuilder* builder, uint32_t n);
    // Counts n line breaks and registers a mark for the new line.
    static void addLines(NARV::ParserBuilder* builder, uint32_t n);

    static uint32_t getPosition();

private:
    ScanPosition() = delete;
};

#endif
