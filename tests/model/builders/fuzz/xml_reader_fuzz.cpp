// libFuzzer target: reads arbitrary bytes as a model document into a fresh
// model.  Shape errors (std::runtime_error) are the reader's answer to a
// malformed document; anything else escaping, a crash, a leak or a read
// past the text is a fault.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <libxml/xmlerror.h>

#include "model/builders/systembuilder.h"
#include "model/builders/xmlreader.h"

namespace {

void ignoreLibxmlMessages(void*, const char*, ...)
{
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    xmlSetGenericErrorFunc(nullptr, ignoreLibxmlMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The engine hands the reader a zero-terminated text.
    std::string text(reinterpret_cast<const char*>(data), size);
    NARV::TimedAutomataSystem model;
    NARV::SystemBuilder builder(&model);
    try {
        NARV::parseXMLBuffer(text.c_str(), &builder, true);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
