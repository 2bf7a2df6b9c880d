#include "server/protocol.h"

#include <cstdarg>
#include <cstring>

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

bool readBlock(std::ostream& out, FILE* in)
{
    // Reads the next character, dropping carriage returns.  The engine
    // reads its input from one thread only, and a model document comes
    // to megabytes: no lock and no stream call per character.
    auto next = [in]() {
        int c;
        do {
            c = getc_unlocked(in);
        } while (c == '\r');
        return c;
    };
    std::string text;
    auto finish = [&out, &text](bool complete) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        return complete;
    };
    int window[3];
    window[0] = next();
    if (window[0] == EOF) {
        return false;
    }
    window[1] = next();
    if (window[1] == EOF) {
        return false;
    }
    for (;;) {
        window[2] = next();
        if (window[2] == EOF) {
            return finish(false);
        }
        if (window[0] == '\n' && window[1] == '.' && window[2] == '\n') {
            text += '\n';
            return finish(true);
        }
        text += char(window[0]);
        window[0] = window[1];
        window[1] = window[2];
    }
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
