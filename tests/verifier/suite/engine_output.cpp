/*
 * Turns the engine's text answers into the plain structures of the header, one answer per call.
 * The reader keeps one cursor, pos, which moves over whole lines and dot-stuffed blocks, so
 * successive answers have to be read in the order they were written. Where an answer can take
 * different forms, the next line is peeked at first and consumed only by the branch that fits.
 * Output of another shape throws OutputError, after which the cursor may stand in the middle of an
 * answer.
 */
#include "engine_output.h"

#include <cerrno>
#include <cstdlib>

namespace suite {

// Only the space character separates, and a run of them counts as one: "t(0) x " gives two words,
// an empty line none.
std::vector<std::string> splitBlanks(const std::string& s)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

int32_t toInt(const std::string& s)
{
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older value would
    // look like a failure here.
    errno = 0;
    long long v = strtoll(s.c_str(), &end, 10);
    // The empty string needs its own test: strtoll returns 0 for it and leaves end at the
    // terminator, just as after a complete number.
    if (s.empty() || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) {
        throw OutputError("not a number: \"" + s + "\"");
    }
    return int32_t(v);
}

std::string OutputReader::context() const
{
    std::string rest = text.substr(pos, 200);
    return "at byte " + std::to_string(pos) + " before \"" + rest + "\"";
}

std::string OutputReader::line()
{
    if (atEnd()) throw OutputError("output ends early");
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) throw OutputError("last line has no newline " + context());
    std::string s = text.substr(pos, nl - pos);
    pos = nl + 1;
    return s;
}

// At the end of the output this gives "" instead of throwing. A loop that peeks for "." then goes
// on into line(), which reports the early end.
std::string OutputReader::peekLine() const
{
    size_t nl = text.find('\n', pos);
    return text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
}

void OutputReader::expectLine(const std::string& expected)
{
    size_t at = pos;
    std::string got = line();
    if (got != expected) {
        // Going back makes context() quote the line that did not match, not the one after it.
        pos = at;
        throw OutputError("expected the line \"" + expected + "\" " + context());
    }
}

// Text with every "." doubled, closed by a single "." and a newline.
std::string OutputReader::dotStuffed()
{
    // For example "a..b" closed by "." and a newline gives "a.b". The closing dot need not start a
    // line, and a newline before it belongs to the text.
    std::string out;
    while (true) {
        if (pos >= text.size()) throw OutputError("output ends inside a text block");
        char c = text[pos++];
        if (c != '.') {
            out += c;
            continue;
        }
        if (pos < text.size() && text[pos] == '.') {
            out += '.';
            ++pos;
            continue;
        }
        if (pos < text.size() && text[pos] == '\n') {
            ++pos;
            return out;
        }
        throw OutputError("a single dot inside a text block " + context());
    }
}

std::string OutputReader::errorMessage()
{
    expectLine("error");
    std::string message = line();
    expectLine(".");
    return message;
}

std::string OutputReader::readOkOrError()
{
    if (peekLine() == "error") return errorMessage();
    expectLine("ok");
    expectLine(".");
    return "";
}

LoadAnswer OutputReader::readLoad(int version)
{
    LoadAnswer a;
    if (peekLine() == "error") {
        a.isError = true;
        a.error = errorMessage();
        return a;
    }
    expectLine("ok");
    while (peekLine() != ".") {
        ModelMessage m;
        m.kind = line();
        if (m.kind != "error" && m.kind != "warning") {
            throw OutputError("expected \"error\" or \"warning\" " + context());
        }
        m.path = dotStuffed();
        m.position = line();
        m.text = dotStuffed();
        a.messages.push_back(m);
    }
    expectLine(".");
    std::string verdict = line();
    // A rejected model's answer ends with the verdict; the messages read so far are returned with
    // accepted still false.
    if (verdict == "0") return a;
    if (verdict != "1") throw OutputError("expected \"0\" or \"1\" " + context());
    a.accepted = true;
    a.variables = splitBlanks(line());
    expectLine(".");
    a.clocks = splitBlanks(line());
    expectLine(".");
    while (peekLine() != ".") {
        ProcessDescription p;
        p.name = line();
        p.templateName = line();
        for (std::string name = line(); name != "."; name = line()) {
            p.bindings.emplace_back(name, dotStuffed());
        }
        // Here the closing "." stands on the same line as the numbers, as in "0 .". If the version
        // passed were not 3, that line would be taken for the name of the next process.
        if (version == 3) {
            std::vector<std::string> edges = splitBlanks(line());
            if (edges.empty() || edges.back() != ".") {
                throw OutputError("edge numbers not closed by \".\" " + context());
            }
            edges.pop_back();
            for (const std::string& e : edges) p.edges.push_back(toInt(e));
        }
        a.processes.push_back(p);
    }
    expectLine(".");
    return a;
}

State OutputReader::state()
{
    State s;
    for (const std::string& t : splitBlanks(line())) s.locations.push_back(toInt(t));
    expectLine(".");
    // Each constraint has its own "." line, consumed in the body, so a "." that reaches the loop
    // condition closes the whole list.
    for (std::string l = line(); l != "."; l = line()) {
        std::vector<std::string> t = splitBlanks(l);
        if (t.size() != 3) throw OutputError("bad constraint line \"" + l + "\" " + context());
        s.constraints.push_back({toInt(t[0]), toInt(t[1]), toInt(t[2])});
        expectLine(".");
    }
    for (const std::string& t : splitBlanks(line())) s.values.push_back(toInt(t));
    expectLine(".");
    return s;
}

CheckAnswer OutputReader::readCheck()
{
    // Progress lines may stand before the answer.
    while (peekLine() == "progress") {
        line();
        line();
    }
    CheckAnswer a;
    if (peekLine() == "error") {
        a.isError = true;
        a.error = errorMessage();
        return a;
    }
    expectLine("ok");
    a.letter = line();
    a.message = dotStuffed();
    std::string lengths = line();
    // The blank at the end belongs to the line that means no trace. A line with real lengths must
    // not have one: joining its two words again rejects "2 0 ".
    if (lengths == "-1 0 ") return a;
    std::vector<std::string> t = splitBlanks(lengths);
    if (t.size() != 2 || lengths != t[0] + " " + t[1]) {
        throw OutputError("bad trace length line \"" + lengths + "\" " + context());
    }
    a.hasTrace = true;
    a.trace.length = toInt(t[0]);
    a.trace.loop = toInt(t[1]);
    // The verdict was already read, so letter and message stay filled and isError stays false;
    // traceFailed alone marks the missing states.
    if (peekLine() == "error") {
        a.traceFailed = true;
        a.error = errorMessage();
        return a;
    }
    // Without this test a negative length would skip the loop below and pass for a trace without
    // steps.
    if (a.trace.length < 0 || a.trace.length > 10000000) {
        throw OutputError("bad trace length " + lengths);
    }
    a.trace.initial = state();
    for (int32_t k = 0; k < a.trace.length; ++k) {
        Step step;
        std::vector<std::string> e = splitBlanks(line());
        // The first number counts the edges and two numbers follow for each, so "1 0 1 " must have
        // 1 + 2 * 1 = 3 words. The count is tested to be positive before the cast to size_t, where
        // a negative one would wrap.
        if (e.empty() || toInt(e[0]) < 1 || e.size() != 1 + 2 * size_t(toInt(e[0]))) {
            throw OutputError("bad transition line " + context());
        }
        for (size_t i = 1; i < e.size(); i += 2) {
            step.edges.emplace_back(toInt(e[i]), toInt(e[i + 1]));
        }
        expectLine(".");
        step.state = state();
        a.trace.steps.push_back(step);
    }
    expectLine("");
    expectLine(".");
    return a;
}

} // namespace suite
