// Framing helpers and exceptions of the command protocol.
#ifndef VESKAR_SERVER_PROTOCOL_H
#define VESKAR_SERVER_PROTOCOL_H

#include <cstdio>
#include <exception>
#include <ostream>
#include <string>

#include "base/exceptions.h"

namespace server {

// A malformed request; the message is the error answer's text.
class ProtocolError : public std::exception {
public:
    explicit ProtocolError(const char* fmt, ...) VESKAR_PRINTF(2, 3);
    const char* what() const noexcept override { return message; }

private:
    char message[256];
};

// The first error of a rejected query.
class InputError : public std::exception {
public:
    explicit InputError(const char* text);
    explicit InputError(const std::string& text) : InputError(text.c_str()) {}
    const char* what() const noexcept override { return message; }

private:
    char message[256];
};

// The refusal of a block that holds a NUL byte: "NUL byte in <block>".
// The readers behind take a text up to its first NUL byte only, so such a
// block would be read in part and answered as something it is not.
ProtocolError nulByteIn(const char* block);
// Throws nulByteIn(block) when the text holds a NUL byte.
void refuseNulBytes(const std::string& text, const char* block);

// Reads one block sent by the front end (ended by a line holding ".") into
// `text`, dropping carriage returns.  The text ends with the newline before
// the terminating line, which is consumed.  False when input ended first.
bool readBlock(std::string& text, FILE* in = stdin);

// Appends `text` with every "." doubled, then "." and a newline: the text
// block of an answer that is put together before it is written.
void appendDotStuffed(std::string& out, const std::string& text);

// Writes `text` with every "." doubled, then "." and a newline.
void writeDotStuffed(const std::string& text, FILE* out = stdout);

// Writes "error", the message and "." on three lines.
void writeErrorAnswer(const char* message, FILE* out = stdout);

// Result of reading one line of input.
enum class LineStatus { Line, End };

// Reads one line without its newline.  At most `limit` characters are kept
// in `line`; the rest of a longer line is read and discarded so that it can
// never be taken for further input.  `truncated` tells whether that happened.
// A last line without a newline counts as a line; End means no characters
// were left.
LineStatus readLine(std::string& line, size_t limit, bool& truncated, FILE* in = stdin);

} // namespace server

#endif
