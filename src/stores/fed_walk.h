// A walk over the DBMs of a federation that can drop the current one: the
// stores thin out a successor's own zone in place, DBM by DBM.
//
// Preconditions: nothing else changes the federation while the walk is
// used.
#ifndef VESKAR_STORES_FED_WALK_H
#define VESKAR_STORES_FED_WALK_H

#include "base/assert.h"
#include "dbm/fed.h"

class FedWalk {
public:
    // Makes the federation's record private (copy-on-write), so that the
    // holder's federation is the one that changes.
    explicit FedWalk(dbm::fed_t& fed)
    {
        fed.setMutable();
        record = fed.getRecord();
        link = &record->head;
    }

    bool done() const { return *link == nullptr; }
    const dbm::dbm_t& dbm() const
    {
        VESKAR_ASSERT(!done());
        return (*link)->dbm;
    }
    void next() { link = &(*link)->next; }
    // Drops the current DBM; the walk stands on the one that followed it.
    void erase()
    {
        VESKAR_ASSERT(!done());
        dbm::FedNode* node = *link;
        *link = node->next;
        dbm::fed_t::freeNode(node);
        --record->size;
    }

private:
    dbm::FedRecord* record;
    dbm::FedNode** link;
};

#endif
