/*
 * Drives a group of stages as one by passing each call along a linked list. An exception from one
 * member ends the loop, so the members after it do not get that call.
 */
#include "pipeline/stages.h"

#include <algorithm>

namespace pipeline {

ConnectableCollection::~ConnectableCollection()
{
    for (Connectable* stage : members) {
        delete stage;
    }
}

void ConnectableCollection::add(Connectable* stage)
{
    if (stage == nullptr) {
        return;
    }
    // A stage held twice would be deleted twice by the destructor.
    VESKAR_ASSERT(std::find(members.begin(), members.end(), stage) == members.end());
    try {
        members.push_front(stage);
    } catch (...) {
        delete stage;
        throw;
    }
}

void ConnectableCollection::start()
{
    for (Connectable* stage : members) {
        stage->start();
    }
}

void ConnectableCollection::finish()
{
    for (Connectable* stage : members) {
        stage->finish();
    }
}

void ConnectableCollection::setProperty(const char* key, void* value)
{
    for (Connectable* stage : members) {
        stage->setProperty(key, value);
    }
}

} // namespace pipeline
