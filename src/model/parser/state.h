// Process-wide state shared by the scanner, the grammar and the entry
// points.  Internal to the parser.
#ifndef VESKAR_MODEL_PARSER_STATE_H
#define VESKAR_MODEL_PARSER_STATE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/parser/builder.h"

namespace narvparse {

// Bits of the keyword masks besides the Syntax bits: never a keyword for
// the scanner.
constexpr uint32_t NEVER_KEYWORD = 16;

// Identifiers and the last edge source keep at most this many characters.
constexpr size_t MAX_IDENTIFIER = 4000;

struct State {
    NARV::ParserBuilder* builder = nullptr; // of the current parse
    uint32_t syntax = 0;                    // Syntax bits
    int startToken = 0;                     // returned by the first scan, then 0
    bool running = false;                   // a parse is under way
    // One dimension counter per ArrayDecl being read (nested through
    // type-indexed dimensions).
    std::vector<uint32_t> dimensions;
    // Source of the last edge written with one; survives between parses.
    std::string lastEdgeSource;
    // The identifiers of the current parse, each ended by a NUL byte; the
    // tokens' values point into it (NarvText).
    std::string texts;
};

extern State state;

// Scanner input: a private copy of a NUL-terminated text, or a stream read
// through a 16384-byte buffer.  release() drops the input and every piece
// of scanner state, also after an exception left the scanner midway.
void scanString(const char* text);
void scanFile(FILE* file);
void releaseScanner();

// Adds the text to the pool of identifiers and gives where it starts.
uint32_t keepText(const char* text, size_t length);

// Position accounting of one matched token of n characters: its span goes
// to the builder and to `start`/`end`, and the position moves past it.
void accountToken(NARV::ParserBuilder* builder, uint32_t n, uint32_t& start, uint32_t& end);

// Runs the generated parser: 0 accepted, 1 gave up, 2 stack exhausted.
int runParser();

// Token names as syntax error messages print them.  `symbol` is the
// parser's internal symbol number (0 $end, 1 error, 2 $undefined, ...);
// tokenName maps a token number as the scanner returns it.
int symbolCount();
const char* symbolName(int symbol);
const char* tokenName(int token);

// Reads the whole of `text` in the given syntax mode with the builder and
// returns the token numbers the scanner produced, up to end of input.
// A diagnostic aid for the scanner on its own.
std::vector<int> scanTokens(const char* text, uint32_t syntax, NARV::ParserBuilder* builder,
                            std::vector<std::string>* values = nullptr);

} // namespace narvparse

#endif
