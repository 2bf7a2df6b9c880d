// libFuzzer target: any bytes as command lines to the server's command loop,
// run in-process.  Every input starts from a fresh engine (default options,
// no model) that has already loaded one of a few small models, chosen by
// the input's first byte, so that the rest reaches options, queries,
// simulation and state texts at once.  An input is a session: the rest of
// its bytes are what the front end sends after that load.
//
// What the engine answers is the engine's business; what ends the process
// is a fault.  Internal faults end the server with status 1 (an error answer
// and exit): libFuzzer's exit hook reports that as a crash of this input,
// as it reports sanitizer findings, leaks and hangs.
//
// Every input's work is capped: a search ends with an error answer after
// STATE_BUDGET explored states, and one run of the byte-code machine after
// INSTRUCTION_BUDGET instructions; the passed-state tables start at
// 2^HASH_SIZE entries, as they do not grow slower for starting small.
// Liveness and robust searches have no per-state hook, so the budget does
// not bound them: the target skips inputs that turn extrapolation off
// (option value 1), as the seed models' zone graphs are infinite without
// it, and a long robust search shows as a slow unit.  It skips inputs that ask for tables larger than
// 2^HASH_SIZE_LIMIT too: clearing them would take most of the time.  One
// state's successors are not bounded either: a broadcast that 31 receivers
// can each take in two ways has 2^31 of them (beyond 2^32 the check ends
// with an error answer), so such an input shows as a timeout.
//
// PROTOCOL_FUZZ_VERBOSE=1 copies the engine's answers to standard error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "compiler/program.h"
#include "server/job.h"
#include "server/options.h"
#include "server/server.h"
#include "server/state.h"

namespace {

const int64_t STATE_BUDGET = 300;
const int64_t INSTRUCTION_BUDGET = 100000;
const int32_t HASH_SIZE = 10;
const int32_t HASH_SIZE_LIMIT = 16;

// Models of the transcripts, one picked per input: a clock and a variable,
// a handshake, arrays and scalars of every kind, invariants with a lasso,
// a symmetric Fischer, urgent and committed locations, a run-time error and
// clock differences.
const char* const MODEL_FILES[] = {
    "m1.xml",      "handshake.xml",         "array_cells.xml", "lasso.xml",
    "symmetric_fischer.xml", "windows.xml", "evaluation.xml",  "clock_difference.xml",
};
const size_t MODEL_COUNT = sizeof MODEL_FILES / sizeof MODEL_FILES[0];

// The load of each model, as the front end sends it.
std::vector<std::string> loads;

int inputFd = -1;
int outputFd = -1;

bool verbose()
{
    static const bool on = std::getenv("PROTOCOL_FUZZ_VERBOSE") != nullptr;
    return on;
}

std::string readModel(const char* name)
{
    std::ifstream in(std::string(MODEL_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in || text.str().empty()) {
        std::fprintf(stderr, "protocol_fuzz: cannot read %s/%s\n", MODEL_DIR, name);
        std::abort();
    }
    return text.str();
}

// True when a line of the input turns extrapolation off or asks for large
// tables, as the option reader takes it (in an options block or not: a
// skipped input loses little that another input does not reach).
bool costsTooMuch(const std::string& input)
{
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) {
            end = input.size();
        }
        std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, 14, "extrapolation ") != 0 && line.compare(0, 9, "hashsize ") != 0) {
            continue;
        }
        ServerOptions options;
        options.hashSize = HASH_SIZE;
        int32_t format = 1;
        try {
            server::applyOptionLine(line, options, format);
        } catch (...) {
            continue;
        }
        if (options.extrapolation == 1 || options.hashSize > HASH_SIZE_LIMIT) {
            return true;
        }
    }
    return false;
}

void fresh()
{
    server::setCurrentModel(nullptr);
    server::serverOptions() = ServerOptions();
    // The state budget is counted in the progress hook, which runs only
    // with progress lines on.
    server::serverOptions().progress = 1;
    server::serverOptions().hashSize = HASH_SIZE;
    server::zoneFormat() = 1;
    // The random search orders draw from rand(): a fixed seed keeps an
    // input's run the same every time.
    std::srand(1);
}

// Makes `text` the whole of standard input, read from its start.
void setInput(const std::string& text)
{
    if (ftruncate(inputFd, 0) != 0 || pwrite(inputFd, text.data(), text.size(), 0) != ssize_t(text.size())) {
        std::perror("protocol_fuzz: input");
        std::abort();
    }
    std::clearerr(stdin);
    std::fseek(stdin, 0, SEEK_SET);
}

void clearOutput()
{
    std::fflush(stdout);
    if (ftruncate(outputFd, 0) != 0) {
        std::perror("protocol_fuzz: output");
        std::abort();
    }
    std::fseek(stdout, 0, SEEK_SET);
}

std::string output()
{
    std::fflush(stdout);
    off_t size = lseek(outputFd, 0, SEEK_END);
    std::string text(size_t(size), '\0');
    if (size > 0 && pread(outputFd, &text[0], size_t(size), 0) != ssize_t(size)) {
        std::perror("protocol_fuzz: output");
        std::abort();
    }
    return text;
}

} // namespace

// AddressSanitizer's defaults, which ASAN_OPTIONS still overrides.  Every
// check takes pools of 16 MB from the heap and gives them back, and the
// sanitizer poisons a pool's shadow (2 MB) when it is taken, unpoisons it,
// and poisons it again when it is freed.  By default it unpoisons a shadow
// that large by handing its pages back to the system, so that each poisoning
// faults them in anew, which took half of an input's time; writing zeros
// instead keeps the pages.  What is poisoned, and so what is found, stays
// the same.
extern "C" const char* __asan_default_options()
{
    return "clear_shadow_mmap_threshold=4294967296";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Program::setInstructionBudget(INSTRUCTION_BUDGET);
    server::Job::setStateBudget(STATE_BUDGET);
    for (const char* name : MODEL_FILES) {
        loads.push_back("newXMLSystem3\n" + readModel(name) + ".\n");
    }
    // Standard input and output become two files in memory, written and
    // read anew for every input; libFuzzer reports on standard error.
    int in = memfd_create("protocol_fuzz_input", 0);
    int out = memfd_create("protocol_fuzz_output", 0);
    if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) {
        std::perror("protocol_fuzz: memfd");
        std::abort();
    }
    close(in);
    close(out);
    inputFd = STDIN_FILENO;
    outputFd = STDOUT_FILENO;
    server::initialiseState();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::string& load = loads[data[0] % MODEL_COUNT];
    std::string session(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (costsTooMuch(session)) {
        return 0;
    }
    fresh();
    setInput(load + session);
    clearOutput();
    server::runCommandLoop();
    // "quit" leaves the rest of the input in stdin's buffer, and a seek to
    // the start that lands inside that buffer only moves the read position:
    // the next input would rerun this one.  Reading to the end empties it.
    while (std::getc(stdin) != EOF) {
    }
    std::string answers = output();
    if (verbose()) {
        std::fwrite(answers.data(), 1, answers.size(), stderr);
    }
    // The seed model is accepted: "ok", no warnings, "1".
    if (answers.compare(0, 7, "ok\n.\n1\n") != 0) {
        std::fprintf(stderr, "protocol_fuzz: the seed model was not accepted:\n%.300s\n",
                     answers.c_str());
        std::abort();
    }
    // The next input starts without a model; dropping it here also lets the
    // leak check see what this one left behind.
    server::setCurrentModel(nullptr);
    return 0;
}
