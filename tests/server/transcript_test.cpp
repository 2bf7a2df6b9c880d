// Plays every session under tests/server/transcripts against the built
// engine and compares the whole output.
//
// Transcript lines:
//   # ...          comment            env NAME=VALUE   environment entry
//   > text         send text and "\n" >| text          send text, no newline
//   >@ file        send a file (relative to the transcript directory)
//   < text         expect this line   <~ regex         expect a matching line
//   <| text        expect a last line without newline
//   err~ regex     standard error must contain a match (without such a
//                  line standard error must stay empty)
//   exit N         expected exit status (default 0)
//   engine small-budget
//                  play against the engine whose instruction budget is
//                  small (budget_engine/), so that code without end fails
//                  at once
//   cpu N          the engine is killed after N seconds of processor time
//                  (a session that must not hang fails instead of blocking)
// Texts take the escapes \r \n \t \\ \xHH.

#include "engine_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case 'x':
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
            break;
        default: out += '\\'; out += c; break;
        }
    }
    return out;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Expected {
    enum Kind { Exact, Pattern, LastExact } kind;
    std::string text;
};

struct Transcript {
    std::string input;
    std::vector<Expected> expected;
    std::vector<std::string> errorPatterns;
    std::vector<std::pair<std::string, std::string>> env;
    int status = 0;
    std::string engine = ENGINE_PATH;
    unsigned cpuSeconds = 0;
};

Transcript parse(const std::string& dir, const std::string& file)
{
    Transcript t;
    std::istringstream in(readFile(dir + "/" + file));
    std::string line;
    auto after = [&line](size_t n) { return line.size() > n ? line.substr(n) : std::string(); };
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind(">|", 0) == 0) t.input += unescape(after(3));
        else if (line.rfind(">@", 0) == 0) t.input += readFile(dir + "/" + after(3));
        else if (line.rfind(">", 0) == 0) t.input += unescape(after(2)) + "\n";
        else if (line.rfind("<~", 0) == 0) t.expected.push_back({Expected::Pattern, after(3)});
        else if (line.rfind("<|", 0) == 0) t.expected.push_back({Expected::LastExact, unescape(after(3))});
        else if (line.rfind("<", 0) == 0) t.expected.push_back({Expected::Exact, unescape(after(2))});
        else if (line.rfind("err~", 0) == 0) t.errorPatterns.push_back(after(5));
        else if (line.rfind("exit ", 0) == 0) t.status = std::stoi(after(5));
        else if (line == "engine small-budget") t.engine = SMALL_BUDGET_ENGINE_PATH;
        else if (line.rfind("cpu ", 0) == 0) t.cpuSeconds = unsigned(std::stoul(after(4)));
        else if (line.rfind("env ", 0) == 0) {
            std::string entry = after(4);
            size_t eq = entry.find('=');
            t.env.emplace_back(entry.substr(0, eq), eq == std::string::npos ? "" : entry.substr(eq + 1));
        } else {
            ADD_FAILURE() << file << ": cannot read transcript line: " << line;
        }
    }
    return t;
}

std::vector<std::string> transcriptFiles()
{
    std::vector<std::string> files;
    if (DIR* d = opendir(TRANSCRIPT_DIR)) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".txt") files.push_back(name);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

class TranscriptTest : public ::testing::TestWithParam<std::string> {};

TEST_P(TranscriptTest, OutputMatches)
{
    Transcript t = parse(TRANSCRIPT_DIR, GetParam());
    EngineRun run = runEngine(t.engine, t.input, t.env, 0, t.cpuSeconds);
    ASSERT_FALSE(run.timedOut) << "the engine did not finish within " << ENGINE_TIME_LIMIT
                               << " s; output so far:\n" << run.output;

    // Split the output into lines; a last line without newline stays apart.
    std::vector<std::string> lines;
    bool lastHasNewline = true;
    size_t start = 0;
    while (start < run.output.size()) {
        size_t nl = run.output.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(run.output.substr(start));
            lastHasNewline = false;
            break;
        }
        lines.push_back(run.output.substr(start, nl - start));
        start = nl + 1;
    }

    size_t n = std::min(lines.size(), t.expected.size());
    for (size_t i = 0; i < n; ++i) {
        const Expected& e = t.expected[i];
        bool ok = e.kind == Expected::Pattern ? std::regex_match(lines[i], std::regex(e.text))
                                              : lines[i] == e.text;
        if (e.kind == Expected::LastExact) ok = ok && i + 1 == lines.size() && !lastHasNewline;
        else if (i + 1 == lines.size()) ok = ok && lastHasNewline;
        ASSERT_TRUE(ok) << "output line " << i + 1 << " is \"" << lines[i] << "\""
                        << (i + 1 == lines.size() && !lastHasNewline ? " (no newline)" : "")
                        << ", expected \"" << e.text << "\"\nwhole output:\n" << run.output;
    }
    ASSERT_EQ(lines.size(), t.expected.size()) << "whole output:\n" << run.output
                                               << "\nstandard error:\n" << run.errors;
    // A front end may pipe standard error and never read it.
    if (t.errorPatterns.empty()) {
        EXPECT_EQ(run.errors, "") << "standard error is not empty";
    }
    for (const std::string& pattern : t.errorPatterns) {
        EXPECT_TRUE(std::regex_search(run.errors, std::regex(pattern)))
            << "standard error lacks /" << pattern << "/:\n" << run.errors;
    }
    EXPECT_EQ(run.status, t.status) << "standard error:\n" << run.errors;
}

std::string testName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param.substr(0, info.param.size() - 4);
    for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Sessions, TranscriptTest, ::testing::ValuesIn(transcriptFiles()), testName);

} // namespace
