// libFuzzer target: any bytes as a model text part or a property text.
// The first byte picks the entry point, the part and the syntax; the rest
// is the text (parser_input.h).  Every input must end in recorded errors or
// a result, never in a crash; exceptions other than the documented ones are
// failures.
#include <cstddef>
#include <cstdint>

#include "parser_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    FuzzBuilder builder;
    parseFuzzInput(data, size, builder);
    return 0;
}
