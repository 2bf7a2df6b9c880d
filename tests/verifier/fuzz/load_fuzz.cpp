// libFuzzer target: any bytes as a model text, taken through what follows
// the parser as the server takes a model (the text entry builds and type
// checks it as the document entry does): type check, compile into a
// System, the initial state, then a short deadlock search.  A rejected
// model, an error answer of the check and running out of memory are the
// engine's answers; a crash, a leak, a sanitizer report, an internal fault
// (std::logic_error) or any other exception escaping is a fault.
//
// Every input's work is capped: the search stops after STATE_BUDGET states
// taken from the waiting list, and one run of the byte-code machine after
// INSTRUCTION_BUDGET instructions (an error answer, as an endless loop in
// a model's function gets from the server, only sooner).
//
// A text whose first line is "// old syntax" is read in the old syntax, as
// the server reads documents when started with VESKAR_OLD_SYNTAX.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "base/exceptions.h"
#include "compiler/program.h"
#include "model/system.h"
#include "model/typechecker/parseandcheck.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "verifier/job.h"
#include "verifier/model_checker.h"
#include "verifier/property_builder.h"
#include "verifier/server_options.h"

namespace {

const int64_t STATE_BUDGET = 300;
const int64_t INSTRUCTION_BUDGET = 100000;

// LOAD_FUZZ_VERBOSE=1 says where each input ended: for keeping the seeds
// of the corpus models that load.
bool verbose()
{
    static const bool on = std::getenv("LOAD_FUZZ_VERBOSE") != nullptr;
    return on;
}

void report(const char* stage, const NARV::TimedAutomataSystem* model)
{
    if (!verbose()) {
        return;
    }
    std::fprintf(stderr, "load_fuzz: %s\n", stage);
    if (model != nullptr) {
        for (const NARV::error_t& error : model->getErrors()) {
            std::fprintf(stderr, "  %s at %d..%d\n", error.message.c_str(), error.position.start,
                         error.position.end);
        }
    }
}

// Not a std::exception: nothing in the engine may take it for its own.
struct BudgetSpent {};

class BoundedJob : public AbstractJob {
public:
    explicit BoundedJob(const PropertyEntry& entry) : AbstractJob(entry) {}
    void progress() override
    {
        if (++states > STATE_BUDGET) {
            throw BudgetSpent();
        }
    }
    // The server's job throws its protocol error here, a runtime_error.
    void error(const char* message) override { throw std::runtime_error(message); }
    int64_t states = 0;
};

const char OLD_SYNTAX_LINE[] = "// old syntax\n";

void loadAndCheck(const std::string& text)
{
    const bool newSyntax = text.compare(0, sizeof(OLD_SYNTAX_LINE) - 1, OLD_SYNTAX_LINE) != 0;
    std::unique_ptr<NARV::TimedAutomataSystem> model(new NARV::TimedAutomataSystem());
    if (!parseAndCheckXTABuffer(text.c_str(), model.get(), newSyntax)) {
        report("rejected", model.get());
        return;
    }
    ServerOptions options;
    // Makes the search call the job's progress hook, where the budget is
    // kept; a trace exercises its rebuilding when a deadlock is found.
    options.progress = 1;
    options.traceKind = 1;
    options.hashSize = 10;
    base::Ref<ModelChecker> checker(new ModelChecker(model.get(), options));
    if (model->hasErrors()) {
        report("not compiled", model.get());
        return;
    }
    try {
        checker->getSystem()->initialState()->release();
    } catch (const InitialStateUndefinedException&) {
        report("initial state undefined", nullptr);
        return;
    }
    // The deadlock query reaches the deadlock predicate; models with
    // channel or process priorities refuse it and are searched for a
    // state that no model has.
    base::Ref<PropertyBuilder> builder = checker->createPropertyBuilder();
    builder->parse("A[] not deadlock", false);
    if (model->hasErrors()) {
        model->clearErrors();
        builder = checker->createPropertyBuilder();
        builder->parse("E<> false", false);
    }
    if (model->hasErrors() || builder->getProperties().size() != 1) {
        report("query rejected", model.get());
        return;
    }
    base::Ref<BoundedJob> job(new BoundedJob(builder->getProperties().front()));
    try {
        checker->check(job.get());
    } catch (const BudgetSpent&) {
        report("budget spent", nullptr);
        return;
    }
    if (verbose()) {
        std::fprintf(stderr, "load_fuzz: checked, status %d %s\n", int(job->status),
                     checker->getMessage().c_str());
    }
    report("checked", model.get());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Program::setInstructionBudget(INSTRUCTION_BUDGET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    // The server refuses a document with NUL bytes before reading it.
    if (text.find('\0') != std::string::npos) {
        return 0;
    }
    try {
        loadAndCheck(text);
    } catch (const std::bad_alloc&) {
        report("out of memory", nullptr);
    } catch (const VeskarException& e) {
        report(e.what(), nullptr);
    } catch (const std::logic_error&) {
        // Internal faults end the server: they are faults here too.
        throw;
    } catch (const std::runtime_error& e) {
        report(e.what(), nullptr);
    }
    return 0;
}
