// The leads-to checker: answers p --> q by two searches.  The verifier's
// reachability search (the first stage, given at construction) explores
// the state space and passes on every stored state where p holds, its zone
// cut to p; from each such state a liveness checker looks for a witness
// that not q can hold for ever (a cycle, a deadlocked part or time
// diverging inside not q).  The first witness reaches the downstream sink,
// which stops both searches (keys::STOP reaches both through this stage).
//
// Settings: every key reaches the first stage and the liveness checker;
// with keys::JOB the first stage is also given no supremum feedback and the
// job's expression 0 (p), and the liveness checker the job's expression 1
// (not q).
//
// Ownership: the first stage belongs to the verifier; the liveness checker
// to this stage.  After the check the first stage's sink still names the
// liveness checker: every later check connects the first stage anew.
//
// Preconditions: the job (keys::JOB) arrives before start, and the sink is
// connected before start.
#ifndef VESKAR_VERIFIER_LEADS_TO_CHECKER_H
#define VESKAR_VERIFIER_LEADS_TO_CHECKER_H

#include <utility>

#include "pipeline/stages.h"
#include "pipeline/successor.h"

class FilterConfiguration;
class LivenessChecker;

class LeadsToChecker : public pipeline::CompoundFilter<Successor, std::pair<int, int>> {
public:
    LeadsToChecker(pipeline::Filter<Successor, Successor>* first, FilterConfiguration& registry);

    void setProperty(const char* key, void* value) override;
    void start() override;
    // Runs the reachability search from the successor.
    bool put(Successor* item) override;
    void finish() override;

private:
    pipeline::Filter<Successor, Successor>* first;
    LivenessChecker* liveness;
};

// A new checker, owned by the caller.
LeadsToChecker* createLeadsToChecker(pipeline::Filter<Successor, Successor>* first,
                                     FilterConfiguration* registry);

#endif
