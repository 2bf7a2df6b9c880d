// Small helpers shared by the parser tests.
#ifndef VESKAR_TESTS_MODEL_PARSER_HARNESS_H
#define VESKAR_TESTS_MODEL_PARSER_HARNESS_H

#include <string>
#include <vector>

#include "model/parser/parser.h"
#include "model/parser/state.h"
#include "recording_builder.h"

struct Outcome {
    int result;
    std::string calls;               // the joined call log
    std::vector<std::string> errors; // messages in order
};

inline Outcome outcomeOf(int result, const RecordingBuilder& builder)
{
    return Outcome{result, builder.joined(), builder.errors};
}

inline Outcome parsePart(ParsePart part, const std::string& text, RecordingBuilder builder = {})
{
    int result = parseXTAPart(text.c_str(), &builder, true, part, "");
    return outcomeOf(result, builder);
}

inline Outcome parseOldPart(ParsePart part, const std::string& text, RecordingBuilder builder = {})
{
    int result = parseXTAPart(text.c_str(), &builder, false, part, "");
    return outcomeOf(result, builder);
}

// The call log without the spans, for comparing texts whose layouts differ.
inline std::string callsWithoutSpans(const RecordingBuilder& builder)
{
    std::string text;
    for (const std::string& entry : builder.log) {
        text += text.empty() ? "" : " ";
        text += entry.substr(0, entry.rfind('@'));
    }
    return text;
}

inline Outcome parseProperty(const std::string& text, bool extras = false,
                             RecordingBuilder builder = {})
{
    int result = parsePropertyBuffer(text.c_str(), &builder, extras);
    return outcomeOf(result, builder);
}

// The names of the tokens the scanner produces for `text` in `mode`,
// separated by blanks.
inline std::string tokensOf(const std::string& text, uint32_t mode,
                            RecordingBuilder* builder = nullptr)
{
    RecordingBuilder local;
    std::vector<int> tokens =
        narvparse::scanTokens(text.c_str(), mode, builder != nullptr ? builder : &local);
    std::string names;
    for (int token : tokens) {
        names += names.empty() ? "" : " ";
        names += narvparse::tokenName(token);
    }
    return names;
}

#endif
