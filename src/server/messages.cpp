#include "server/messages.h"
#include "server/protocol.h"

namespace server {

void writeMessages(const char* kind, const std::vector<NARV::error_t>& records, FILE* out)
{
    for (const NARV::error_t& e : records) {
        fprintf(out, "%s\n", kind);
        // A record without a source span (a range the compiler cannot
        // bound, code the compiler made itself) has no line to point at:
        // it is shown against the whole document (as the undefined initial
        // state is), not at columns computed from nothing.
        if (e.position.end < e.position.start) {
            writeDotStuffed("/nta", out);
            fputs("0 0 0 0\n", out);
            writeDotStuffed(e.message, out);
            continue;
        }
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
