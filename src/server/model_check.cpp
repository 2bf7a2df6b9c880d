// The verification command: one query checked against the current model.
//
// The whole answer (letter, message, trace, SSQL results) is put together
// before its first line is written, so a failure while it is built gives
// one error answer and never a partial answer followed by another.
#include "server/commands.h"
#include "server/job.h"
#include "server/options.h"
#include "server/protocol.h"
#include "server/state.h"
#include "server/state_io.h"

#include "base/exceptions.h"
#include "model/system.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "verifier/model_checker.h"
#include "verifier/property_builder.h"
#include "verifier/ssql_job.h"
#include "verifier/trace_generation.h"
#include "verifier/trace_store.h"

#include <sstream>
#include <string>

namespace server {

namespace {

const char* verdictLetter(JobStatus status)
{
    switch (status) {
    case STATUS_HOLDS: return "T";
    case STATUS_NOT_HOLDS: return "F";
    case STATUS_MAYBE_HOLDS: return "M";
    case STATUS_MAYBE_NOT_HOLDS: return "N";
    case STATUS_ERROR: return "E";
    case STATUS_NOT_RUN:
    case STATUS_RUNNING:
        break;
    }
    throw Bug("Internal error");
}

// Empties the model's error and warning lists when the command ends, on
// every path: each query is judged by its own errors only.
class ListsEmptier {
public:
    explicit ListsEmptier(NARV::TimedAutomataSystem& model) : model(model) {}
    ~ListsEmptier()
    {
        model.clearErrors();
        model.clearWarnings();
    }

private:
    NARV::TimedAutomataSystem& model;
};

const char CANNOT_GENERATE_TRACE[] = "$Cannot_generate_trace";

// The diagnostic trace: its length line, the states in minimal form and
// the steps between them.  False, with the text untouched, when no path
// can be rebuilt.
bool traceText(ModelChecker& checker, Job& job, std::string& text)
{
    base::Ref<Trace> combined = concatTraces(job.trace, job.loopTrace);
    base::Ref<System> system = checker.getSystem();

    base::Ref<Expression> end;
    switch (job.kind) {
    case KIND_SAFETY:
    case KIND_REACHABILITY:
    case KIND_POSSIBLY_ALWAYS:
    case KIND_INEVITABLY:
    case KIND_ROBUST_SAFETY:
    case KIND_ROBUST_REACHABILITY:
        end = job.getExpression(0);
        break;
    case KIND_LEADS_TO:
        // The counterexample's last state closes a cycle of not q; p held
        // where the cycle was entered, not necessarily there.
        end = job.getExpression(1);
        break;
    default:
        break;
    }

    SymbolicState* initial = system->initialState();
    base::Ref<Path> last;
    try {
        last = checker.generateTrace(initial, *combined, end.get());
    } catch (...) {
        initial->release();
        throw;
    }
    initial->release();
    if (!last) {
        return false;
    }

    std::ostringstream out;
    out << combined->length() << ' ' << (job.loopTrace ? job.loopTrace->length() : 0) << '\n';
    Path* step = Path::first(last.get());
    step->state->write(out, true);
    while (step != last.get()) {
        step = step->next;
        writeTransition(step->transition, out);
        step->state->write(out, true);
    }
    out << "\n.\n";
    text = out.str();
    return true;
}

} // namespace

void modelCheck()
{
    // The query block is read before anything can fail, so that its lines
    // are never taken for commands.
    std::string text;
    if (!readBlock(text)) {
        throw ProtocolError("Protocol violation when receiving property");
    }
    refuseNulBytes(text, "query");
    ensureModelChecker();
    base::Ref<ModelChecker> checker(currentModelChecker());
    NARV::TimedAutomataSystem& model = *checker->getTimedAutomataSystem();
    ListsEmptier emptier(model);

    base::Ref<PropertyBuilder> builder = checker->createPropertyBuilder();
    builder->parse(text.c_str(), false);
    if (model.hasErrors()) {
        throw InputError(model.getErrors().front().message);
    }
    if (builder->getProperties().size() != 1) {
        throw ProtocolError("$Can_only_handle_one_property_at_a_time");
    }

    base::Ref<Job> job(new Job(builder->getProperties().front()));
    bool progress = serverOptions().progress != 0;
    if (progress) {
        job->readFigures();
        job->printProgress();
    }
    checker->check(job.get());
    if (progress) {
        job->readFigures();
        job->printProgress();
    }

    std::string answer = "ok\n";
    answer += verdictLetter(job->status);
    answer += '\n';
    std::string message = checker->getMessage();
    if (job->status == STATUS_ERROR && message.empty() && model.hasErrors()) {
        // The failure that ended the check; its span is not shown.
        message = model.getErrors().front().message;
    }
    std::string trace = "-1 0 \n";
    if (job->trace && !traceText(*checker, *job, trace)) {
        if (job->kind != KIND_ROBUST_SAFETY && job->kind != KIND_ROBUST_REACHABILITY) {
            throw ProtocolError(CANNOT_GENERATE_TRACE);
        }
        // A robust goal that only clock drift reaches has no path the model
        // replays: the verdict stands, the message says that there is no
        // trace, and the trace is the empty one.
        message = CANNOT_GENERATE_TRACE;
    }
    if (job->fastestBeyondRange && message.empty()) {
        // The verdict stands; the fastest trace lies beyond the range of
        // clock bounds, where no trace can be told the fastest.
        message = CANNOT_GENERATE_TRACE;
    }
    appendDotStuffed(answer, message);
    answer += trace;
    if (job->ssqlJob) {
        for (int32_t i = 0; i < job->ssqlJob->resultCount(); ++i) {
            answer += std::to_string(job->ssqlJob->result(i));
            answer += ' ';
        }
        answer += "\n.\n";
    }
    fputs(answer.c_str(), stdout);
}

} // namespace server
