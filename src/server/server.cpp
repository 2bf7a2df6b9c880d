#include "server/server.h"
#include "server/commands.h"
#include "server/options.h"
#include "server/protocol.h"
#include "server/state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <stdexcept>
#include <string>

namespace server {

namespace {

// Longest command line kept; longer lines are answered as unknown with
// their first 99 characters.
constexpr size_t LINE_LIMIT = 99;

struct CommandSlot {
    const char* name;
    Handler handler;  // null for "quit"
};

// Perfect hash: length plus the association value of the last character.
const CommandSlot COMMAND_TABLE[29] = {
    {"", nullptr}, {"", nullptr}, {"", nullptr}, {"", nullptr},
    {"quit", nullptr},                              // 4
    {"", nullptr}, {"", nullptr},
    {"version", version},                           // 7
    {"", nullptr}, {"", nullptr},
    {"setOptions", setOptions},                     // 10
    {"", nullptr}, {"", nullptr},
    {"newXMLSystem3", newXMLSystem3},               // 13
    {"getTransitions", getTransitions},             // 14
    {"modelCheck", modelCheck},                     // 15
    {"", nullptr},
    {"newXMLSystem2", newXMLSystem2},               // 17
    {"getSystemInfo", getSystemInfo},               // 18
    {"getOptionsInfo", getOptionsInfo},             // 19
    {"concreteGetSuccessor", concreteGetSuccessor}, // 20
    {"", nullptr}, {"", nullptr},
    {"concreteModelCheck", concreteModelCheck},     // 23
    {"", nullptr},
    {"getInitialState", getInitialState},           // 25
    {"", nullptr}, {"", nullptr},
    {"concreteGetInitial", concreteGetInitial},     // 28
};

unsigned commandAssociation(unsigned char c)
{
    switch (c) {
    case '2': return 4;
    case '3': case 'n': case 'r': case 's': case 't': return 0;
    case 'e': case 'l': return 10;
    case 'k': case 'o': return 5;
    default: return 29;
    }
}

void answerFailure(const char* message)
{
    writeErrorAnswer(message);
    fflush(stdout);
}

[[noreturn]] void fatal(const char* message)
{
    writeErrorAnswer(message);
    fflush(stdout);
    exit(1);
}

} // namespace

void runHandler(Handler handler)
{
    try {
        handler();
    } catch (const ProtocolError& e) {
        answerFailure(e.what());
    } catch (const InputError& e) {
        answerFailure(e.what());
    } catch (const std::bad_alloc&) {
        // A check that ran out holds what it stored until its verifier
        // goes; kept, the next check would fail for want of that memory.
        releaseModelChecker();
        answerFailure("$memory_exhausted");
    } catch (const std::logic_error& e) {
        // Internal faults (Bug among them) end the process.
        fatal(e.what());
    } catch (const VeskarException& e) {
        // Errors a model or an option can cause: answer, drop the verifier
        // built from them, and go on serving.
        releaseModelChecker();
        answerFailure(e.what());
    } catch (const std::runtime_error& e) {
        releaseModelChecker();
        answerFailure(e.what());
    } catch (const std::exception& e) {
        fatal(e.what());
    } catch (...) {
        fatal("Internal error");
    }
}

unsigned hashCommand(const char* line, size_t length)
{
    return unsigned(length) + commandAssociation(static_cast<unsigned char>(line[length - 1]));
}

int findCommand(const char* line, size_t length)
{
    if (length < 4 || length > 20) {
        return -1;
    }
    unsigned slot = hashCommand(line, length);
    if (slot > 28) {
        return -1;
    }
    const char* name = COMMAND_TABLE[slot].name;
    if (name[0] != line[0] || strlen(name) != length || memcmp(name, line, length) != 0) {
        return -1;
    }
    return int(slot);
}

int serverMain()
{
    initialiseState();
    srand(unsigned(time(nullptr)));
    fputs("ok\n.\n", stdout);
    fflush(stdout);
    return runCommandLoop();
}

int runCommandLoop()
{
    std::string line;
    line.reserve(LINE_LIMIT + 1);
    bool truncated;
    while (readLine(line, LINE_LIMIT, truncated) == LineStatus::Line) {
        if (line.empty()) {
            continue;
        }
        int slot = truncated ? -1 : findCommand(line.data(), line.size());
        if (slot >= 0 && COMMAND_TABLE[slot].handler == nullptr) {
            releaseModelChecker();
            return 0;  // quit
        }
        if (slot < 0) {
            writeErrorAnswer(ProtocolError("%s: Unknown command", line.c_str()).what());
        } else {
            runHandler(COMMAND_TABLE[slot].handler);
        }
        fflush(stdout);
    }
    releaseModelChecker();
    return 0;
}

} // namespace server
