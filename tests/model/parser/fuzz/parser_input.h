// How parser_fuzz reads an input, shared with parser_seed_check: the first
// byte picks the entry point, the part and the syntax; the rest is the text.
#ifndef VESKAR_TESTS_MODEL_PARSER_FUZZ_PARSER_INPUT_H
#define VESKAR_TESTS_MODEL_PARSER_FUZZ_PARSER_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/parser/parser.h"
#include "../recording_builder.h"

// The recording builder with type names as a model would have them: every
// name the text has declared by typedef so far, and every name ending in
// "_t", as the seed models name their types, for parts that use a type a
// declaration elsewhere gave.  A type name makes the scanner return
// T_TYPENAME, so that the type productions are reached, not only syntax
// errors at a type's first use.
class FuzzBuilder : public RecordingBuilder {
public:
    bool isType(const char* name) override
    {
        const std::string text(name);
        return (text.size() > 2 && text.compare(text.size() - 2, 2, "_t") == 0)
            || RecordingBuilder::isType(name);
    }
    void declTypeDef(const char* name) override
    {
        RecordingBuilder::declTypeDef(name);
        typeNames.insert(name);
    }
};

// Parses an input of at least one byte into `builder`.  Selector bit 0x80
// picks a property (bit 0x40: with the query extras); otherwise the low four
// bits are the ParsePart and bit 0x40 picks the old syntax.
inline void parseFuzzInput(const uint8_t* data, size_t size, FuzzBuilder& builder)
{
    uint8_t selector = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (selector & 0x80) {
        parsePropertyBuffer(text.c_str(), &builder, (selector & 0x40) != 0);
    } else {
        ParsePart part = static_cast<ParsePart>(selector % 16);
        parseXTAPart(text.c_str(), &builder, (selector & 0x40) == 0, part, "/fuzz");
    }
}

#endif
