// Keeps the examples of docs/protocol.md true to the sessions under
// tests/server/transcripts, which the transcript harness plays against the
// built engine.
//
// In the document, a fenced block right after the line
//   <!-- example: NAME.txt -->
// is an excerpt of that transcript in its notation ("> " sent, "< "
// received, ...).  Its lines must occur as one contiguous run of the
// transcript's lines, comments and blank lines left out; a line "..."
// splits the excerpt into runs that occur in this order with anything
// between them.  A fenced block right after
//   <!-- file: PATH -->
// quotes the file PATH of the transcript directory whole.  A fenced block
// in transcript notation without either marker is an error, so that no
// example goes unchecked.

#include "server/server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// A transcript line with its prefix and text apart, so that "<" and "< "
// (both an empty received line) compare equal.
std::string normalised(const std::string& line)
{
    static const char* const PREFIXES[] = {">|", ">@", "<~", "<|", "err~", ">", "<"};
    for (const char* prefix : PREFIXES) {
        const size_t n = strlen(prefix);
        if (line.compare(0, n, prefix) == 0 && (line.size() == n || line[n] == ' ')) {
            return std::string(prefix) + '\x01' + (line.size() > n + 1 ? line.substr(n + 1) : "");
        }
    }
    return line;
}

bool isSessionLine(const std::string& line)
{
    return normalised(line) != line;
}

// The protocol lines of a transcript: without comments and blank lines.
std::vector<std::string> transcriptLines(const std::string& name)
{
    std::vector<std::string> lines;
    for (const std::string& line : splitLines(readFile(std::string(TRANSCRIPT_DIR) + "/" + name))) {
        if (!line.empty() && line[0] != '#') {
            lines.push_back(normalised(line));
        }
    }
    return lines;
}

struct Block {
    enum Kind { Example, File, Unmarked } kind;
    std::string target;              // transcript name or quoted file
    size_t line;                     // of the opening fence, from 1
    std::vector<std::string> lines;  // between the fences
};

std::vector<Block> documentBlocks()
{
    const std::vector<std::string> lines = splitLines(readFile(PROTOCOL_DOC));
    std::vector<Block> blocks;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].compare(0, 3, "```") != 0) {
            continue;
        }
        Block block{Block::Unmarked, "", i + 1, {}};
        const std::string marker = i > 0 ? lines[i - 1] : "";
        static const struct {
            const char* opening;
            Block::Kind kind;
        } MARKERS[] = {{"<!-- example: ", Block::Example}, {"<!-- file: ", Block::File}};
        for (const auto& m : MARKERS) {
            const size_t n = strlen(m.opening);
            if (marker.compare(0, n, m.opening) == 0 && marker.size() > n + 4 &&
                marker.compare(marker.size() - 4, 4, " -->") == 0) {
                block.kind = m.kind;
                block.target = marker.substr(n, marker.size() - n - 4);
            }
        }
        for (++i; i < lines.size() && lines[i].compare(0, 3, "```") != 0; ++i) {
            block.lines.push_back(lines[i]);
        }
        blocks.push_back(block);
    }
    return blocks;
}

// Where the runs of the excerpt were not found in order, or "".
std::string findExcerpt(const Block& block)
{
    const std::vector<std::string> transcript = transcriptLines(block.target);
    if (transcript.empty()) {
        return "the transcript " + block.target + " is missing or empty";
    }
    std::vector<std::vector<std::string>> runs(1);
    for (const std::string& line : block.lines) {
        if (line == "...") {
            runs.emplace_back();
        } else if (!line.empty()) {
            runs.back().push_back(line);
        }
    }
    size_t from = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        const std::vector<std::string>& run = runs[r];
        if (run.empty()) {
            return "run " + std::to_string(r + 1) + " of the excerpt is empty";
        }
        bool found = false;
        for (size_t start = from; !found && start + run.size() <= transcript.size(); ++start) {
            if (std::equal(run.begin(), run.end(), transcript.begin() + long(start),
                           [](const std::string& a, const std::string& b) { return normalised(a) == b; })) {
                found = true;
                from = start + run.size();
            }
        }
        if (!found) {
            return "run " + std::to_string(r + 1) + " (from \"" + run.front().substr(0, 60) +
                   "\") does not occur in " + block.target;
        }
    }
    return "";
}

TEST(ProtocolDocumentTest, ExamplesOccurInTheirTranscripts)
{
    size_t examples = 0;
    for (const Block& block : documentBlocks()) {
        if (block.kind != Block::Example) {
            continue;
        }
        ++examples;
        const std::string problem = findExcerpt(block);
        EXPECT_EQ(problem, "") << "docs/protocol.md, the example at line " << block.line;
    }
    EXPECT_GT(examples, 0u) << "no example found in " << PROTOCOL_DOC;
}

TEST(ProtocolDocumentTest, QuotedFilesAreWhole)
{
    for (const Block& block : documentBlocks()) {
        if (block.kind != Block::File) {
            continue;
        }
        std::string quoted;
        for (const std::string& line : block.lines) {
            quoted += line + "\n";
        }
        EXPECT_EQ(quoted, readFile(std::string(TRANSCRIPT_DIR) + "/" + block.target))
            << "docs/protocol.md, the quotation at line " << block.line;
    }
}

TEST(ProtocolDocumentTest, EverySessionBlockIsChecked)
{
    for (const Block& block : documentBlocks()) {
        if (block.kind != Block::Unmarked) {
            continue;
        }
        for (const std::string& line : block.lines) {
            EXPECT_FALSE(isSessionLine(line))
                << "docs/protocol.md, the block at line " << block.line
                << " is in transcript notation but names no transcript: " << line;
        }
    }
}

TEST(ProtocolDocumentTest, EveryCommandHasAnExample)
{
    const char* const COMMANDS[] = {
        "quit", "version", "setOptions", "newXMLSystem2", "newXMLSystem3", "getTransitions",
        "modelCheck", "getSystemInfo", "getOptionsInfo", "concreteGetSuccessor",
        "concreteModelCheck", "getInitialState", "concreteGetInitial",
    };
    const std::vector<Block> blocks = documentBlocks();
    for (const char* command : COMMANDS) {
        ASSERT_GE(server::findCommand(command, strlen(command)), 0) << command;
        bool shown = false;
        for (const Block& block : blocks) {
            for (const std::string& line : block.lines) {
                shown = shown || (block.kind == Block::Example && line == std::string("> ") + command);
            }
        }
        EXPECT_TRUE(shown) << "docs/protocol.md has no example of " << command;
    }
}

} // namespace
