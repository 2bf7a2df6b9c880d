// The verdict suite: every model of suite_models.cpp is loaded into the
// built engine, as the front end does, and each of its queries is checked
// under breadth-first and depth-first search, every extrapolation, reuse
// on and off, with and without traces, under every representation, and
// under random depth-first and closest-first search.
// Each answer must carry the letter that follows from the verdict known
// by construction, and each trace must replay on the model.
//
// One engine runs one model under one search order and extrapolation (or
// one representation) and goes through the option settings in turn.
// Until the engine can load models and check queries, the sessions skip,
// with the engine's own answer as the reason.
#include "engine_output.h"
#include "suite_models.h"
#include "trace_check.h"
#include "../../server/engine_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>

namespace suite {
namespace {

// A search that does not end is a failure, not a hang of the suite.
constexpr rlim_t cpuSecondsPerSession = 600;

struct Session {
    const SuiteModel* model;
    bool liveness;  // the queries of the liveness group, else the others
    std::vector<Options> settings;
    std::string name;

    std::vector<const Row*> rows() const
    {
        std::vector<const Row*> out;
        for (const Row& r : model->rows) {
            if (r.needsLiveness(model->priorities) == liveness) out.push_back(&r);
        }
        return out;
    }
};

void PrintTo(const Session& s, std::ostream* os)
{
    *os << s.name;
}

std::vector<Session> sessions()
{
    std::vector<Session> out;
    for (const SuiteModel& m : suiteModels()) {
        for (bool liveness : {false, true}) {
            Session base{&m, liveness, {}, m.name + (liveness ? "_liveness" : "")};
            if (base.rows().empty()) continue;
            for (int order : {0, 1}) {
                for (int extrapolation = 0; extrapolation <= 4; ++extrapolation) {
                    if (extrapolation == 1 && m.needsExtrapolation) continue;
                    Session s = base;
                    s.name += std::string(order == 0 ? "_bfs" : "_dfs") + "_extrapolation" +
                              std::to_string(extrapolation);
                    for (int trace : {0, 1}) {
                        for (bool reuse : {false, true}) {
                            Options o;
                            o.order = order;
                            o.extrapolation = extrapolation;
                            o.trace = trace;
                            o.reuse = reuse;
                            s.settings.push_back(o);
                        }
                    }
                    out.push_back(s);
                }
            }
            // The orders that shuffle successors or go towards the goal
            // find what the plain searches find.
            for (int order : {2, 6}) {
                Session s = base;
                s.name += order == 2 ? "_randomdfs" : "_closest";
                for (int trace : {0, 1}) {
                    for (bool reuse : {false, true}) {
                        Options o;
                        o.order = order;
                        o.trace = trace;
                        o.reuse = reuse;
                        s.settings.push_back(o);
                    }
                }
                out.push_back(s);
            }
            for (int representation : {0, 2, 3}) {
                Session s = base;
                s.name += "_representation" + std::to_string(representation);
                for (int extrapolation : {0, 4}) {
                    Options o;
                    o.representation = representation;
                    o.extrapolation = extrapolation;
                    o.trace = 1;
                    s.settings.push_back(o);
                }
                out.push_back(s);
            }
        }
    }
    return out;
}

// The queries of one setting, in order; with reuse also backwards, so
// that each query follows each of its neighbours once.
std::vector<const Row*> schedule(const Session& s, const Options& o)
{
    std::vector<const Row*> rows = s.rows();
    if (o.reuse) {
        std::vector<const Row*> back(rows.rbegin(), rows.rend());
        rows.insert(rows.end(), back.begin(), back.end());
    }
    return rows;
}

std::string input(const Session& s)
{
    std::string in;
    for (size_t k = 0; k < s.settings.size(); ++k) {
        in += s.settings[k].command();
        if (k == 0) in += "newXMLSystem3\n" + s.model->model.xml() + ".\n";
        for (const Row* r : schedule(s, s.settings[k])) in += "modelCheck\n" + r->query + "\n.\n";
    }
    return in + "quit\n";
}

EngineRun runLimited(const std::string& in)
{
    // The child inherits the limit; this process only waits meanwhile.
    struct rlimit old;
    getrlimit(RLIMIT_CPU, &old);
    struct rusage self;
    getrusage(RUSAGE_SELF, &self);
    struct rlimit limit = old;
    limit.rlim_cur = rlim_t(self.ru_utime.tv_sec + self.ru_stime.tv_sec) + cpuSecondsPerSession;
    if (old.rlim_max != RLIM_INFINITY) limit.rlim_cur = std::min(limit.rlim_cur, old.rlim_max);
    setrlimit(RLIMIT_CPU, &limit);
    EngineRun run = runEngine(ENGINE_PATH, in);
    setrlimit(RLIMIT_CPU, &old);
    return run;
}

// A placeholder answer of an engine that lacks the command's machinery.
std::string got(const CheckAnswer& a)
{
    if (a.isError && !a.traceFailed) return "error \"" + a.error + "\"";
    std::string out = "letter " + a.letter;
    if (a.traceFailed) out += ", then error \"" + a.error + "\" for the trace";
    else if (a.hasTrace) out += " with a trace";
    return out;
}

// The problems of one answer; empty when it is the expected one.
std::vector<std::string> judge(const CheckAnswer& a, const Row& row, const Expected& e, const SuiteModel& m,
                               const LoadAnswer& description, const Options& o)
{
    std::vector<std::string> problems;
    if (e.refused) {
        bool ok = (a.isError && !a.traceFailed &&
                   std::find(e.messages.begin(), e.messages.end(), a.error) != e.messages.end()) ||
                  (e.letterEAccepted && !a.isError && a.letter == "E");
        if (!ok) problems.push_back("expected " + e.describe() + ", got " + got(a));
        return problems;
    }
    if ((a.isError && !a.traceFailed) || std::find(e.letters.begin(), e.letters.end(), a.letter) == e.letters.end()) {
        problems.push_back("expected " + e.describe() + ", got " + got(a));
        return problems;
    }
    if (a.traceFailed) problems.push_back("the trace announced cannot be written: " + a.error);
    if (o.trace != 0 && e.traceRequired && !a.hasTrace) problems.push_back("no trace");
    if ((o.trace == 0 || !e.traceAllowed) && a.hasTrace) problems.push_back("a trace where none can be");
    if (a.hasTrace && !row.traceLengths.empty()) {
        const std::string lengths = std::to_string(a.trace.length) + " " + std::to_string(a.trace.loop);
        if (lengths != row.traceLengths) {
            problems.push_back("trace lengths " + lengths + ", expected " + row.traceLengths);
        }
    }
    if (a.hasTrace && !a.traceFailed) {
        for (const std::string& p :
             checkTrace(a.trace, m.model, description, row.hasEnd && e.exact ? &row.end : nullptr)) {
            problems.push_back("trace: " + p);
        }
    }
    if (row.kind == Kind::Supremum) {
        if (e.exact && a.message != row.supMessage) {
            problems.push_back("message \"" + a.message + "\", expected \"" + row.supMessage + "\"");
        }
    } else if (!a.message.empty()) {
        problems.push_back("message \"" + a.message + "\", expected none");
    }
    return problems;
}

class VerdictSuite : public ::testing::TestWithParam<Session> {};

TEST_P(VerdictSuite, AnswersMatchTheKnownVerdicts)
{
    const Session& s = GetParam();
    const SuiteModel& m = *s.model;
    EngineRun run = runLimited(input(s));
    OutputReader out(run.output);
    auto context = [&run](const std::string& why) {
        return why + "\nstandard error:\n" + run.errors.substr(0, 4000) + "\nexit status " +
               std::to_string(run.status);
    };

    LoadAnswer description;
    try {
        ASSERT_EQ(out.readOkOrError(), "") << "greeting";
        for (size_t k = 0; k < s.settings.size(); ++k) {
            const Options& o = s.settings[k];
            const std::string set = out.readOkOrError();
            ASSERT_EQ(set, "") << "setOptions for " << o.name() << " refused";
            if (k == 0) {
                description = out.readLoad(3);
                ASSERT_FALSE(description.isError) << "model " << m.name << ": " << description.error;
                std::string messages;
                for (const ModelMessage& mm : description.messages) {
                    messages += mm.kind + " " + mm.path + " " + mm.position + ": " + mm.text + "\n";
                }
                ASSERT_TRUE(description.accepted) << "model " << m.name << " refused:\n" << messages
                                                  << m.model.xml();
                std::vector<std::string> names;
                for (const ProcessDescription& p : description.processes) names.push_back(p.name);
                std::vector<std::string> expected;
                for (const families::Process& p : m.model.processes) expected.push_back(p.name);
                ASSERT_EQ(names, expected) << "processes of model " << m.name;
            }
            for (const Row* row : schedule(s, o)) {
                const CheckAnswer a = out.readCheck();
                const Expected e = expect(*row, m.traits, o);
                std::vector<std::string> problems = judge(a, *row, e, m, description, o);
                for (const std::string& p : problems) {
                    ADD_FAILURE() << "model " << m.name << ", query \"" << row->query << "\", options "
                                  << o.name() << ": " << p;
                }
            }
        }
        EXPECT_TRUE(out.atEnd()) << "unread output " << out.context();
    } catch (const OutputError& error) {
        FAIL() << "model " << m.name << ": cannot read the engine's answers: " << error.what() << "\n"
               << context(error.what());
    }
    EXPECT_EQ(run.status, 0) << context("the engine did not end normally");
    EXPECT_EQ(run.errors, "") << "standard error is not empty";
}

std::string sessionName(const ::testing::TestParamInfo<Session>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Models, VerdictSuite, ::testing::ValuesIn(sessions()), sessionName);

} // namespace
} // namespace suite
