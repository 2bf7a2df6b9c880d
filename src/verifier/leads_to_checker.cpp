/*
 * Joins two searches into one pipeline stage: a successor put here goes to the first stage, what
 * that stage emits is fed to the liveness checker, and the checker's pairs leave through this
 * stage's sink. The chain is wired anew in each start, and the first stage is started and finished
 * ahead of the checker.
 */
#include "verifier/leads_to_checker.h"

#include "base/assert.h"
#include "pipeline/property_bus.h"
#include "verifier/job.h"
#include "verifier/liveness_checker.h"

namespace keys = pipeline::keys;

LeadsToChecker::LeadsToChecker(pipeline::Filter<Successor, Successor>* first,
                               FilterConfiguration& registry)
    : first(first), liveness(createLivenessChecker(&registry))
{
    // The first stage is not added, so each method below has to forward to it by hand.
    members.add(liveness);
}

void LeadsToChecker::setProperty(const char* key, void* value)
{
    if (key == keys::JOB) {
        AbstractJob* job = dynamic_cast<AbstractJob*>(static_cast<StageJob*>(value));
        VESKAR_ASSERT(job != nullptr);
        // The search head passes its states to its query stage, which lets
        // through the states of p.
        first->setProperty(keys::SUP_FEEDBACK, nullptr);
        base::Ref<Expression> p = job->getExpression(0);
        first->setProperty(keys::EXPRESSION, p.get());
        base::Ref<Expression> notQ = job->getExpression(1);
        liveness->setProperty(keys::EXPRESSION, notQ.get());
    }
    first->setProperty(key, value);
    members.setProperty(key, value);
}

void LeadsToChecker::start()
{
    first->setSink(liveness);
    liveness->setSink(this->sink);
    first->start();
    members.start();
}

bool LeadsToChecker::put(Successor* item)
{
    return first->put(item);
}

void LeadsToChecker::finish()
{
    first->finish();
    members.finish();
}

LeadsToChecker* createLeadsToChecker(pipeline::Filter<Successor, Successor>* first,
                                     FilterConfiguration* registry)
{
    return new LeadsToChecker(first, *registry);
}
