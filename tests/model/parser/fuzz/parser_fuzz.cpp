// libFuzzer target: any bytes as a model text part or a property text.
// The first byte picks the entry point, the part and the syntax; the rest
// is the text.  Every input must end in recorded errors or a result, never
// in a crash; exceptions other than the documented ones are failures.
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/parser/parser.h"
#include "../recording_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    uint8_t selector = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    RecordingBuilder builder;
    // Type names make the scanner return T_TYPENAME, so that the type
    // productions are reached too.
    builder.typeNames = {"T", "S", "R"};
    if (selector & 0x80) {
        parsePropertyBuffer(text.c_str(), &builder, (selector & 0x40) != 0);
    } else {
        ParsePart part = static_cast<ParsePart>(selector % 16);
        parseXTAPart(text.c_str(), &builder, (selector & 0x40) == 0, part, "/fuzz");
    }
    return 0;
}
