// Reading the engine's answers from its standard output, as a front end
// does: error answers, the answer to a model load with the description of
// the accepted model, and the answer to modelCheck with its trace.
#ifndef VESKAR_TESTS_VERIFIER_SUITE_ENGINE_OUTPUT_H
#define VESKAR_TESTS_VERIFIER_SUITE_ENGINE_OUTPUT_H

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace suite {

// The output does not have the shape of the answer being read.
struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A symbolic state as the engine writes it: a location number per process,
// the constraints {i, j, protocol bound value} of one zone and the values
// of the variables.
struct State {
    std::vector<int32_t> locations;
    std::vector<std::array<int32_t, 3>> constraints;
    std::vector<int32_t> values;
};

struct Step {
    std::vector<std::pair<int32_t, int32_t>> edges;  // process, edge number + 1
    State state;
};

struct Trace {
    int32_t length = 0;
    int32_t loop = 0;
    State initial;
    std::vector<Step> steps;
};

struct CheckAnswer {
    bool isError = false;
    std::string error;       // the message of an error answer
    std::string letter;
    std::string message;
    bool hasTrace = false;   // a trace, not "-1 0 "
    Trace trace;
    bool traceFailed = false;  // the length line, then an error answer
};

struct ProcessDescription {
    std::string name;
    std::string templateName;
    std::vector<std::pair<std::string, std::string>> bindings;
    std::vector<int32_t> edges;
};

struct ModelMessage {
    std::string kind;  // "error" or "warning"
    std::string path;
    std::string position;
    std::string text;
};

struct LoadAnswer {
    bool isError = false;
    std::string error;
    bool accepted = false;
    std::vector<ModelMessage> messages;
    std::vector<std::string> variables;
    std::vector<std::string> clocks;
    std::vector<ProcessDescription> processes;
};

class OutputReader {
public:
    explicit OutputReader(const std::string& output) : text(output) {}

    bool atEnd() const { return pos >= text.size(); }
    // Where reading stands, for messages.
    std::string context() const;

    // "ok", "." (the greeting and the answer to setOptions), or an error
    // answer whose message is returned; "" for "ok".
    std::string readOkOrError();
    LoadAnswer readLoad(int version);
    CheckAnswer readCheck();

private:
    std::string line();
    std::string peekLine() const;
    void expectLine(const std::string& expected);
    std::string dotStuffed();
    State state();
    std::string errorMessage();

    std::string text;
    size_t pos = 0;
};

std::vector<std::string> splitBlanks(const std::string& s);
int32_t toInt(const std::string& s);

} // namespace suite

#endif
