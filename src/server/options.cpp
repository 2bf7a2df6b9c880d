/*
 * Parses option lines into one process-wide record and answers the queries about options, version
 * and system memory. setOptions reads a block up to its "." line and passes each line to
 * applyOptionLine, which finds the name through a perfect hash table, converts the value and tells
 * whether the current model checker has to be released. The record and the zone format are
 * function-local statics handed out by reference, so a change is visible to later callers.
 * getSystemInfo writes to the same record: it can switch progress output on.
 */
#include "server/options.h"
#include "server/protocol.h"
#include "server/state.h"

#include "base/stats.h"
#include "base/version.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace server {

namespace {

// These numbers link OPTION_TABLE to the switch in applyOptionLine; they are separate from the
// hash slots.
enum OptionNumber {
    OPT_ORDER = 0,
    OPT_REDUCTION = 1,
    OPT_REPRESENTATION = 2,
    OPT_REUSE = 3,
    OPT_TRACE = 4,
    OPT_EXTRAPOLATION = 5,
    OPT_ZONEFORMAT = 6,
    OPT_HASHSIZE = 7,
};

// An unused slot holds an empty name and -1. It cannot match, since findOption compares lengths
// and takes no name shorter than 5.
struct OptionSlot {
    const char* name;
    int number;
};

// Perfect hash: length plus the association value of the first character.
const OptionSlot OPTION_TABLE[21] = {
    {"", -1}, {"", -1}, {"", -1}, {"", -1}, {"", -1},
    {"reuse", OPT_REUSE},                       // 5
    {"", -1}, {"", -1},
    {"hashsize", OPT_HASHSIZE},                 // 8
    {"reduction", OPT_REDUCTION},               // 9
    {"zoneFormat", OPT_ZONEFORMAT},             // 10
    {"", -1}, {"", -1},
    {"extrapolation", OPT_EXTRAPOLATION},       // 13
    {"representation", OPT_REPRESENTATION},     // 14
    {"trace", OPT_TRACE},                       // 15
    {"", -1}, {"", -1}, {"", -1}, {"", -1},
    {"order", OPT_ORDER},                       // 20
};

// The values put the eight names on different slots: "reuse" gives 5 + 0 = 5, "trace" 5 + 10 = 15,
// "order" 5 + 15 = 20. The default of 21 sends any other first character past the last slot. A new
// option name means checking this function, the table and the length bounds in findOption
// together.
unsigned optionAssociation(unsigned char c)
{
    switch (c) {
    case 'e': case 'h': case 'r': case 'z': return 0;
    case 'o': return 15;
    case 't': return 10;
    default: return 21;
    }
}

// A decimal integer as scanf's "%d" reads it: optional sign, digits, the
// rest ignored.  Values beyond 32 bits saturate.
bool parseInteger(const char* text, int32_t& value)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') {
        ++p;
    }
    const char* digits = p;
    if (*digits == '+' || *digits == '-') {
        ++digits;
    }
    // strtoll returns 0 for text without digits, which would look like a real 0, so a digit is
    // required first.
    if (*digits < '0' || *digits > '9') {
        return false;
    }
    errno = 0;
    // Starts at the sign, not at the digits, so "-12x" gives -12. A number too long for strtoll
    // comes back as the nearest long long limit and still meets the clamps below; 3000000000
    // becomes 2147483647.
    long long v = strtoll(p, nullptr, 10);
    if (v > INT32_MAX) {
        v = INT32_MAX;
    } else if (v < INT32_MIN) {
        v = INT32_MIN;
    }
    value = int32_t(v);
    return true;
}

// Turns a failed parse into an exception. Text after the digits is accepted, so "2abc" counts as
// 2.
int32_t integerValue(const char* text)
{
    int32_t value;
    if (!parseInteger(text, value)) {
        throw ProtocolError("Bad integer value");
    }
    return value;
}

} // namespace

ServerOptions& serverOptions()
{
    static ServerOptions options;
    return options;
}

// Kept apart from ServerOptions, starting at 1; setOptions hands both to applyOptionLine by
// reference.
int32_t& zoneFormat()
{
    static int32_t format = 1;
    return format;
}

unsigned hashOption(const char* name, size_t length)
{
    return unsigned(length) + optionAssociation(static_cast<unsigned char>(name[0]));
}

int findOption(const char* name, size_t length)
{
    // The bounds are the lengths of the shortest and longest names, such as "order" and
    // "representation". They also keep an empty name from hashOption, which reads the first
    // character.
    if (length < 5 || length > 14) {
        return -1;
    }
    unsigned slot = hashOption(name, length);
    // A name of fitting length can still hash past the table: 11 characters starting with "t" give
    // 21.
    if (slot > 20) {
        return -1;
    }
    const char* candidate = OPTION_TABLE[slot].name;
    if (candidate[0] != name[0] || strlen(candidate) != length || memcmp(candidate, name, length) != 0) {
        return -1;
    }
    return int(slot);
}

// Most cases compare the converted value with the stored one and return false when they agree, so
// repeating a setting keeps the current model checker; "hashsize" is the exception.
bool applyOptionLine(const std::string& line, ServerOptions& options, int32_t& format)
{
    size_t nameEnd = line.find(' ');
    // Syntax is checked before the name is looked up, so an unknown name without a value throws,
    // while one with a value is ignored.
    if (nameEnd == std::string::npos) {
        throw ProtocolError("$syntax_error");
    }
    size_t valueStart = line.find_first_not_of(' ', nameEnd);
    if (valueStart == std::string::npos) {
        throw ProtocolError("$syntax_error");
    }
    int slot = findOption(line.data(), nameEnd);
    if (slot < 0) {
        return false;
    }
    const char* value = line.c_str() + valueStart;

    switch (OPTION_TABLE[slot].number) {
    case OPT_ORDER: {
        int32_t v = integerValue(value);
        // Numbers other than 1, 2 and 6 become 0 and are not refused. The comparison uses the
        // mapped number: 6 is stored as 5, and "order 3" changes nothing while 0 is stored.
        int32_t order = v == 1 ? 1 : v == 2 ? 2 : v == 6 ? 5 : 0;
        if (order == options.searchOrder) return false;
        options.searchOrder = order;
        return true;
    }
    case OPT_REDUCTION: {
        int32_t v = integerValue(value);
        if (v < 0 || v > 2) throw ProtocolError("Invalid reduction");
        if (v == options.reduction) return false;
        options.reduction = v;
        return true;
    }
    case OPT_REPRESENTATION: {
        int32_t v = integerValue(value);
        // Only these four stores exist; refusing here keeps every later
        // verifier buildable.
        if (v < 0 || v > 3) throw ProtocolError("Invalid representation");
        if (v == options.representation) return false;
        options.representation = v;
        return true;
    }
    case OPT_REUSE: {
        uint8_t v;
        // Only the first character counts, so "True" and "10" both mean 1.
        if (value[0] == 'T' || value[0] == '1') {
            v = 1;
        } else if (value[0] == 'F' || value[0] == '0') {
            v = 0;
        } else {
            throw ProtocolError("Protocol violation: T, F, 0 or 1 expected");
        }
        if (v == options.reuse) return false;
        options.reuse = v;
        return true;
    }
    case OPT_TRACE: {
        int32_t v = integerValue(value);
        // One protocol value sets two fields: 2 gives kind 2 with criterion 3, and 3 gives kind 2
        // with criterion 1. Since these two share a kind, the check for a change has to compare
        // both fields.
        static const int32_t KIND[4] = {0, 1, 2, 2};
        static const int32_t CRITERION[4] = {0, 0, 3, 1};
        if (v < 0 || v > 3) throw ProtocolError("Invalid setting for trace option");
        if (KIND[v] == options.traceKind && CRITERION[v] == options.traceCriterion) return false;
        options.traceKind = KIND[v];
        options.traceCriterion = CRITERION[v];
        return true;
    }
    case OPT_EXTRAPOLATION: {
        int32_t v = integerValue(value);
        // An out-of-range number is dropped silently, but text that is no integer still throws
        // from integerValue.
        if (v < 0 || v > 4 || v == options.extrapolation) return false;
        options.extrapolation = v;
        return true;
    }
    case OPT_ZONEFORMAT: {
        int32_t v = integerValue(value);
        if (v != 0 && v != 1) throw ProtocolError("Invalid zone format");
        if (v == format) return false;
        format = v;
        return true;
    }
    case OPT_HASHSIZE: {
        int32_t v = integerValue(value);
        if (v < 5 || v > 32) return false;
        options.hashSize = v;
        return true;  // even when unchanged
    }
    }
    return false;
}

void setOptions()
{
    // The block is read whole first, so that one holding a NUL byte is
    // refused before any of its lines takes effect.
    std::vector<std::string> lines;
    std::string line;
    bool truncated;
    for (;;) {
        // Option lines are judged whole, however long they are.
        if (readLine(line, std::string::npos, truncated) == LineStatus::End) {
            // Input that ends before the "." line throws here, while no option has been applied
            // yet.
            throw ProtocolError("Protocol violation when receiving options");
        }
        if (line == ".") {
            break;
        }
        lines.push_back(line);
    }
    for (const std::string& option : lines) {
        refuseNulBytes(option, "options");
    }
    // A refused line ends the block; earlier lines keep their effect.
    for (const std::string& option : lines) {
        // The release follows each changing line directly instead of waiting for the end of the
        // loop: a later line may throw, and the changes already stored must not be left with a
        // model checker from before them.
        if (applyOptionLine(option, serverOptions(), zoneFormat())) {
            releaseModelChecker();
        }
    }
    fputs("ok\n.\n", stdout);
}

// The choice names are the values applyOptionLine accepts, so the two must change together. The
// hash sizes shown equal two to the power of the name, in bits: 27 gives 2^27 bits, which is 16
// MB.
const std::string& optionsInfoText()
{
    static const std::string text =
        "<?xml version='1.0' encoding='UTF-8'?>"
        "<server>"
        "<option name='order' type='choice' default='0' display='m_option_searchOrder'>"
        "<choice name='0' display='m_option_breadthFirst'/>"
        "<choice name='1' display='m_option_depthFirst'/>"
        "<choice name='2' display='m_option_randomDepthFirst'/>"
        "<choice name='6' display='m_option_closest'/>"
        "</option>"
        "<option name='reduction' type='choice' default='1' display='m_option_reduction'>"
        "<choice name='0' display='m_option_none'/>"
        "<choice name='1' display='m_option_conservative'/>"
        "<choice name='2' display='m_option_aggressive'/>"
        "</option>"
        "<option name='representation' type='choice' default='0' display='m_option_representation'>"
        "<choice name='0' display='m_option_DBM'/>"
        "<choice name='1' display='m_option_compact'/>"
        "<choice name='2' display='m_option_underApproximation'/>"
        "<choice name='3' display='m_option_overApproximation'/>"
        "</option>"
        "<option name='trace' type='choice' default='0' display='m_option_trace'>"
        "<choice name='0' display='m_option_none'/>"
        "<choice name='1' display='m_option_some'/>"
        "<choice name='2' display='m_option_shortest'/>"
        "<choice name='3' display='m_option_fastest'/>"
        "</option>"
        "<option name='extrapolation' type='choice' default='0' display='m_option_extrapolation'>"
        "<choice name='0' display='m_option_automatic'/>"
        "<choice name='1' display='m_option_none'/>"
        "<choice name='2' display='m_option_difference'/>"
        "<choice name='3' display='m_option_local'/>"
        "<choice name='4' display='m_option_lowerUpper'/>"
        "</option>"
        "<option name='hashsize' type='choice' default='27' display='m_option_hashSize'>"
        "<choice name='25' display='4MB'/>"
        "<choice name='27' display='16MB'/>"
        "<choice name='29' display='64MB'/>"
        "<choice name='31' display='256MB'/>"
        "<choice name='32' display='512MB'/>"
        "</option>"
        "<option name='reuse' type='boolean' default='1' display='m_option_reuse'/>"
        "</server>";
    return text;
}

void getOptionsInfo()
{
    fputs("ok\n", stdout);
    // Dots inside the text are doubled too, so version='1.0' goes out as '1..0'.
    writeDotStuffed(optionsInfoText());
}

namespace {
const char* const EDITION = "Community";
const char* const RELEASE_MONTH = "December";
const int RELEASE_YEAR = 2026;
} // namespace

std::string versionBanner()
{
    char banner[160];
    // A banner longer than 159 characters would be cut, but still terminated.
    snprintf(banner, sizeof banner, "(%s) VESKAR version %s, %s %d -- server.",
             EDITION, base::VERSION_TEXT, RELEASE_MONTH, RELEASE_YEAR);
    return banner;
}

void version()
{
    fputs("ok\n", stdout);
    // The banner ends in a dot, so the line sent ends in three: two for the doubled dot and one as
    // terminator.
    writeDotStuffed(versionBanner());
}

// Has a lasting side effect: a nonzero virtual memory total sets the progress option, which
// modelCheck reads to decide whether to write progress lines before and after a check. With a zero
// total the option stays as it was.
void getSystemInfo()
{
    base::SystemMemory mem;
    base::readSystemMemory(mem);
    if (mem.totalVirtual != 0) {
        serverOptions().progress = 1;
    }
    printf("ok\n%llu %llu %llu\n.\n", (unsigned long long)mem.totalVirtual,
           (unsigned long long)mem.totalPhysical, (unsigned long long)mem.totalPageFile);
}

} // namespace server
