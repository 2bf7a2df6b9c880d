#include "server/messages.h"
#include "server/protocol.h"

namespace server {

void writeMessages(const char* kind, const std::vector<NARV::error_t>& records, FILE* out)
{
    for (const NARV::error_t& e : records) {
        fprintf(out, "%s\n", kind);
        writeDotStuffed(e.start.path, out);
        // Spans and marks are unsigned 32-bit counts; the difference plus
        // one is the column counted from 1.
        fprintf(out, "%u %d %u %d\n", e.start.line,
                int32_t(uint32_t(e.position.start) - e.start.position + 1), e.end.line,
                int32_t(uint32_t(e.position.end) - e.end.position + 1));
        writeDotStuffed(e.message, out);
    }
}

} // namespace server
