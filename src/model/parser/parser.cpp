/*
 * Runs the generated parser on a text or a stream, one parse at a time. Each parse builds a Parse
 * object first, which claims the shared state and sets the syntax bits and the start token, then
 * gives the scanner its input, then calls run(). That order matters: a nested attempt throws in
 * the constructor, before it could replace the input of the parse under way. The destructor gives
 * the state back on return and on exceptions alike.
 */
#include "model/parser/parser.h"

#include <cstring>
#include <stdexcept>

#include "grammar.hpp"
#include "model/parser/state.h"

namespace narvparse {

State state;

} // namespace narvparse

namespace {

using narvparse::state;

// Start tokens per ParsePart: new syntax, old syntax.
const int startTokens[16][2] = {
    {T_NEW, T_OLD},
    {T_NEW_DECLARATION, T_OLD_DECLARATION},
    {T_NEW_LOCAL_DECL, T_OLD_LOCAL_DECL},
    {T_NEW_INST, T_OLD_INST},
    {T_NEW_SYSTEM, T_NEW_SYSTEM},
    {T_NEW_PARAMETERS, T_OLD_PARAMETERS},
    {T_NEW_INVARIANT, T_OLD_INVARIANT},
    {T_NEW_SELECT, T_NEW_SELECT},
    {T_NEW_GUARD, T_OLD_GUARD},
    {T_NEW_SYNC, T_NEW_SYNC},
    {T_NEW_ASSIGN, T_OLD_ASSIGN},
    {T_EXPRESSION, T_EXPRESSION},
    {T_EXPRESSION_LIST, T_EXPRESSION_LIST},
    {T_PROPERTY, T_PROPERTY},
    {T_XTA_PROCESS, T_XTA_PROCESS},
    {T_PROBABILITY, T_PROBABILITY},
};

// One parse: sets up the shared state and tears it down again on every
// way out, exceptions included, so that no later parse sees this builder,
// this input or a half-read token.
class Parse {
public:
    Parse(NARV::ParserBuilder* builder, uint32_t syntax, int startToken)
    {
        // The test comes before any write, and a constructor that throws runs no destructor, so
        // the outer parse keeps its builder, its pools and its running flag.
        if (state.running) {
            throw std::logic_error("a parse was started while another one runs");
        }
        state.running = true;
        state.builder = builder;
        state.syntax = syntax;
        state.startToken = startToken;
        state.dimensions.clear();
        state.texts.clear();
    }

    ~Parse()
    {
        narvparse::releaseScanner();
        state.builder = nullptr;
        state.startToken = 0;
        state.dimensions.clear();
        // The pool of a large text goes; a label's stays for the next.
        if (state.texts.capacity() > 4096) {
            // clear() would keep the capacity, while the swapped temporary frees the buffer at the
            // end of the statement. A smaller pool keeps its old text until the next constructor
            // clears it.
            std::string().swap(state.texts);
        }
        state.running = false;
    }

    // A copy would run the destructor a second time and release the scanner and the builder under
    // a parse still going on.
    Parse(const Parse&) = delete;
    Parse& operator=(const Parse&) = delete;

    int run(const std::string& path)
    {
        // This must precede getPosition(), as it moves the position on by one. If the previous
        // text ended at 120, this one starts at 121 and a first token of 3 characters spans 121 to
        // 124.
        ScanPosition::startFragment(state.builder, path);
        // Nothing read yet: the start token and an empty text's end of
        // input stand at the start of this text, not at the previous one.
        narv_lloc.start = narv_lloc.end = ScanPosition::getPosition();
        // Giving up (1) and an exhausted stack (2) both become -1.
        return narvparse::runParser() == 0 ? 0 : -1;
    }
};

uint32_t modelSyntax(bool newSyntax)
{
    return newSyntax ? SYNTAX_NEW : SYNTAX_OLD;
}

uint32_t propertySyntax(bool queryExtras)
{
    return queryExtras ? SYNTAX_PROPERTY | SYNTAX_QUERY_EXTRAS : SYNTAX_PROPERTY;
}

} // namespace

int parseXTAPart(const char* text, NARV::ParserBuilder* builder, bool newSyntax, ParsePart part,
                 const std::string& path)
{
    // ParsePart is unsigned, so this one test keeps the index within the 16 rows. A bad value
    // returns before the state or the builder is touched.
    if (part > S_PROBABILITY) {
        return -1;
    }
    // The part picks the row and the syntax the column: S_GUARD (8) in the old syntax gives
    // startTokens[8][1], T_OLD_GUARD.
    Parse parse(builder, modelSyntax(newSyntax), startTokens[part][newSyntax ? 0 : 1]);
    narvparse::scanString(text != nullptr ? text : "");
    return parse.run(path);
}

int parseXTABuffer(const char* text, NARV::ParserBuilder* builder, bool newSyntax)
{
    return parseXTAPart(text, builder, newSyntax, S_XTA, "");
}

int parseXTAFile(FILE* file, NARV::ParserBuilder* builder, bool newSyntax)
{
    Parse parse(builder, modelSyntax(newSyntax), newSyntax ? T_NEW : T_OLD);
    narvparse::scanFile(file);
    return parse.run("");
}

int parsePropertyBuffer(const char* text, NARV::ParserBuilder* builder, bool queryExtras)
{
    Parse parse(builder, propertySyntax(queryExtras), T_PROPERTY);
    narvparse::scanString(text != nullptr ? text : "");
    return parse.run("");
}

int parsePropertyFile(FILE* file, NARV::ParserBuilder* builder, bool queryExtras)
{
    Parse parse(builder, propertySyntax(queryExtras), T_PROPERTY);
    narvparse::scanFile(file);
    return parse.run("");
}

const char* lookupMessage(const char* text)
{
    static const char* const table[][2] = {
        {"syntax error", "$syntax_error"},
        {"memory exhausted", "$memory_exhausted"},
        {"syntax error, unexpected %s", "$syntax_error: $unexpected %s"},
        {"syntax error: cannot back up", "$syntax_error: $cannot_back_up"},
        {"syntax error, unexpected %s, expecting %s", "$syntax_error: $unexpected %s, $expecting %s"},
        {"syntax error, unexpected %s, expecting %s or %s",
         "$syntax_error: $unexpected %s, $expecting %s $or %s"},
        {"syntax error, unexpected %s, expecting %s or %s or %s",
         "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s"},
        {"syntax error, unexpected %s, expecting %s or %s or %s or %s",
         "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s $or %s"},
    };
    // Only a whole, unformatted message matches, with its %s still in place. An unmatched text
    // comes back as the same pointer, so it lives no longer than the caller's own.
    for (const auto& entry : table) {
        if (std::strcmp(entry[0], text) == 0) {
            return entry[1];
        }
    }
    return text;
}
