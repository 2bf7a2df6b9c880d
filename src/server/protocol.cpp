#include "server/protocol.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <stdio.h>

namespace server {

ProtocolError::ProtocolError(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(message, sizeof message, fmt, ap);
    va_end(ap);
}

InputError::InputError(const char* text)
{
    snprintf(message, sizeof message, "%s", text);
}

ProtocolError nulByteIn(const char* block)
{
    return ProtocolError("NUL byte in %s", block);
}

void refuseNulBytes(const std::string& text, const char* block)
{
    if (text.find('\0') != std::string::npos) {
        throw nulByteIn(block);
    }
}

bool readBlock(std::string& text, FILE* in)
{
    // Reads line by line: a model document comes to megabytes, and the
    // text is built in place, without a copy per character or per block.
    text.clear();
    char* line = nullptr;
    size_t capacity = 0;
    bool first = true;
    bool complete = false;
    for (;;) {
        ssize_t length = getline(&line, &capacity, in);
        if (length <= 0) {
            break;
        }
        const size_t start = text.size();
        // Carriage returns are dropped wherever they stand.
        const char* from = line;
        const char* end = line + length;
        while (from < end) {
            const char* cr = static_cast<const char*>(std::memchr(from, '\r', size_t(end - from)));
            const char* stop = cr != nullptr ? cr : end;
            text.append(from, size_t(stop - from));
            from = cr != nullptr ? cr + 1 : end;
        }
        if (text.size() == start || text.back() != '\n') {
            // The input ended inside this line.
            continue;
        }
        // A line holding "." ends the block, but not as the block's first
        // line: a block is never empty.
        if (!first && text.size() - start == 2 && text[start] == '.') {
            text.resize(start);
            complete = true;
            break;
        }
        first = false;
    }
    std::free(line);
    return complete;
}

void appendDotStuffed(std::string& out, const std::string& text)
{
    for (char c : text) {
        out += c;
        if (c == '.') {
            out += '.';
        }
    }
    out += ".\n";
}

void writeDotStuffed(const std::string& text, FILE* out)
{
    std::string block;
    appendDotStuffed(block, text);
    fwrite(block.data(), 1, block.size(), out);
}

void writeErrorAnswer(const char* message, FILE* out)
{
    fputs("error\n", out);
    fputs(message, out);
    fputs("\n.\n", out);
}

LineStatus readLine(std::string& line, size_t limit, bool& truncated, FILE* in)
{
    line.clear();
    truncated = false;
    int c = getc(in);
    if (c == EOF) {
        return LineStatus::End;
    }
    while (c != EOF && c != '\n') {
        if (line.size() < limit) {
            line.push_back(char(c));
        } else {
            truncated = true;
        }
        c = getc(in);
    }
    return LineStatus::Line;
}

} // namespace server
