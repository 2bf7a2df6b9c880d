/*
 * Groups the states of a search into layers by progress vector and explores layer after layer,
 * removing explored states once the sweep has moved on. put finds or makes the state's layer, lets
 * admit compare it with the nodes there, and queues what is left; get pops from the layer that
 * current points to and moves current on as orders run empty. current links the two: put judges a
 * state as behind or ahead by it. Set, order and System have to be present before start, because
 * clear builds the bottom layer from them and put asserts that current is not the end.
 */
#include "stores/sweep_line_list.h"

#include <iterator>
#include <utility>

#include "base/assert.h"
#include "runtime/symbolic_state.h"

using stores::NO_COST_BOUND;

void CSSSweepLinePassedWaitingList::Layer::discard(CSS& css)
{
    key_t* e;
    while (order->pop(&e)) {
        stores::endWait(css, CSS::nodeOf(e));
    }
    css.recolourAll(colours, 0);
}

// Taking layers.end() here relies on layers being declared before current in the class.
CSSSweepLinePassedWaitingList::CSSSweepLinePassedWaitingList()
    : entry(nullptr), current(layers.end()), minCost(NO_COST_BOUND), pruning(nullptr)
{
}

CSSSweepLinePassedWaitingList::~CSSSweepLinePassedWaitingList()
{
    discardLayers();
}

void CSSSweepLinePassedWaitingList::discardLayers()
{
    // Layers are made only while a set is held, so without one there is nothing to discard.
    if (css) {
        for (Layer& layer : layers) {
            layer.discard(*css);
        }
    }
    layers.clear();
    current = layers.end();
}

void CSSSweepLinePassedWaitingList::setProperty(const char* key, void* value)
{
    namespace keys = pipeline::keys;
    // Forwarded before the key is handled, so a prototype made below receives only the keys sent
    // after it.
    if (order) {
        order->setProperty(key, value);
    }
    for (Layer& layer : layers) {
        layer.setProperty(key, value);
    }
    if (key == keys::SYSTEM) {
        progressExpressions.clear();
        if (value != nullptr) {
            for (const auto& measure : static_cast<System*>(value)->getProgressMeasures()) {
                progressExpressions.push_back(makeProgressExpression(measure));
            }
        }
    } else if (key == keys::COLOR_STATE_SET) {
        // The layers' nodes and colours belong to the set held before.
        discardLayers();
        // No layer is left now, and current is the end: start or clear has to run before the next
        // put.
        css.reset(static_cast<CSS*>(value));
    } else if (key == keys::STATE_ORDER) {
        // Layers that exist keep their clones of the former prototype; only layers made from now
        // on use this one.
        order = makeStateOrder<key_t*>(*static_cast<const int32_t*>(value));
    } else if (key == keys::STATISTICS) {
        stores::reportSizeAndLoad(*this, static_cast<StatisticsCollector*>(value));
    } else if (key == keys::MINCOST) {
        minCost = *static_cast<const int32_t*>(value);
    } else if (key == keys::PRUNING) {
        pruning = pipeline::costFunctionOf(value);
    }
}

void CSSSweepLinePassedWaitingList::start()
{
    clear();
    for (Layer& layer : layers) {
        layer.start();
    }
}

void CSSSweepLinePassedWaitingList::finish()
{
    clear();
    for (Layer& layer : layers) {
        layer.finish();
    }
}

void CSSSweepLinePassedWaitingList::clear()
{
    discardLayers();
    if (css && order) {
        layers.push_back(makeLayer(makeProgressVector(progressExpressions)));
    }
    // start runs clear too, so a cost bound takes effect only when it is set after start.
    minCost = NO_COST_BOUND;
    current = layers.begin();
}

CSSSweepLinePassedWaitingList::Layer CSSSweepLinePassedWaitingList::makeLayer(ProgressVector progress)
{
    Layer layer;
    layer.progress = std::move(progress);
    layer.persistentColour = css->newColour();
    layer.transientColour = css->newColour();
    layer.colours = CSS::ColourSet{layer.persistentColour, layer.transientColour};
    layer.order = order->clone();
    return layer;
}

CSSSweepLinePassedWaitingList::Layers::iterator
CSSSweepLinePassedWaitingList::findLayer(SymbolicState* state)
{
    const ProgressVector v = evaluateProgress(progressExpressions, state);
    Layers::iterator from;
    Layers::iterator to;
    if (progressAllGreaterOrEqual(v, current->progress)) {
        from = current;
        to = layers.end();
    } else if (current == layers.begin()) {
        // Below the bottom layer: a place after it, so that it stays first.
        from = std::next(layers.begin());
        to = layers.end();
    } else {
        from = std::next(layers.begin());
        to = current;
    }
    Layers::iterator at = from;
    // Stops at the first layer at or above v in every measure; a new layer goes in front of it.
    // With layers -inf, 1, 3 and current at 1, v = 2 walks past 1, stops at 3 and gives -inf, 1,
    // 2, 3. v = 0 has the empty range from 1 to 1 and lands between -inf and 1.
    while (at != to && !progressAllGreaterOrEqual(at->progress, v)) {
        ++at;
    }
    if (at != layers.end() && !progressDiffers(at->progress, v)) {
        return at;
    }
    // Inserting into a std::list leaves other iterators valid, so current still points to its
    // layer.
    Layers::iterator layer = layers.insert(at, makeLayer(copyProgressVector(v)));
    layer->start();
    return layer;
}

bool CSSSweepLinePassedWaitingList::admit(SymbolicState* state, Layer& layer, bool& behind,
                                          bool hullIncomparable)
{
    key.set(state);
    const int32_t hook = evaluateStateHook(state);
    CSS::iterator it = css->find(key, layer.colours);
    while (it.node != nullptr) {
        CSS::node_t* node = it.node;
        css->nextSame(it);  // before the node may go
        const CSS::Elimination r = css->relateAndEliminate(state->zone, hook, node);
        if (r == CSS::Elimination::COVERED) {
            return false;
        }
        const bool kept = r == CSS::Elimination::KEPT;
        if (r == CSS::Elimination::COVERS_NODE || (kept && hullIncomparable)) {
            // The replacement has to inherit persistence: stored as transient, it would be removed
            // when the sweep leaves the layer.
            if (node->colour() == layer.persistentColour) {
                behind = true;
            }
            if (kept) {
                css->hullWithNode(state->zone, CSS::entryOf(node));
            }
            css->setColour(node, 0);
        }
    }
    // Refusing an empty zone here also lets the convex hull put use zone.first() without a check.
    return !state->zone.isEmpty();
}

// Stores the node for the DBM in the layer as waiting and pushes its entry.
void CSSSweepLinePassedWaitingList::storeWaiting(SymbolicState* state, Layer& layer,
                                                 int32_t colour, const dbm::dbm_t& dbm)
{
    // Uses the key that admit set for this state, so admit has to run first.
    CSS::node_t* node = css->insertNew(key, dbm, colour);
    key_t* e = stores::waitingEntryOf(node);
    *e = key_t{state->traceIndex, state->storeFlag};
    stores::pushWaiting(*css, *layer.order, node, state, dbm, e);
}

bool CSSSweepLinePassedWaitingList::put(Successor* item)
{
    VESKAR_ASSERT(css && order && sink != nullptr && current != layers.end());
    return stores::passOn(item, sink, [this](SymbolicState* s) {
        if (stores::isPruned(pruning, minCost, s)) {
            return false;
        }
        Layer& layer = *findLayer(s);
        // Any measure below the current layer's makes the layer behind: against (3, 2), both (1,
        // 1) and the incomparable (1, 4) are. admit can still turn false into true, so the colour
        // is chosen after it.
        bool behind = !progressAllGreaterOrEqual(layer.progress, current->progress);
        if (!admit(s, layer, behind, false)) {
            return false;
        }
        const int32_t colour = behind ? layer.persistentColour : layer.transientColour;
        // Each DBM gets a node and an entry of its own, all with the successor's trace index and
        // store flag.
        for (const dbm::FedNode* n = s->zone.first(); n != nullptr; n = n->next) {
            storeWaiting(s, layer, colour, n->dbm);
        }
        return true;
    });
}

bool CHSweepLinePassedWaitingList::put(Successor* item)
{
    VESKAR_ASSERT(css && order && sink != nullptr && current != layers.end());
    return stores::passOn(item, sink, [this](SymbolicState* s) {
        if (stores::isPruned(pruning, minCost, s)) {
            return false;
        }
        s->zone.convexHull();
        Layer& layer = *findLayer(s);
        bool behind = !progressAllGreaterOrEqual(layer.progress, current->progress);
        if (!admit(s, layer, behind, true)) {
            return false;
        }
        const int32_t colour = behind ? layer.persistentColour : layer.transientColour;
        storeWaiting(s, layer, colour, s->zone.first()->dbm);
        return true;
    });
}

bool CSSSweepLinePassedWaitingList::tryFromCurrent(SymbolicStateReference** out)
{
    while (current != layers.end()) {
        key_t* e;
        while (current->order->pop(&e)) {
            CSS::node_t* node = CSS::nodeOf(e);
            // Colour 0 means a put replaced the node while it was queued; it was kept for its
            // entry and can be freed now.
            if (node->colour() != 0) {
                entry = e;
                *out = this;
                return true;
            }
            css->freeNode(node);
        }
        // The layer's passed states are no longer needed.
        css->recolourAll(CSS::ColourSet{current->transientColour}, 0);
        // Persistent states keep their layer so that later sweeps still compare against them. The
        // bottom layer stays because findLayer places new layers after it.
        if (current == layers.begin() || css->colourCount(current->persistentColour) > 0) {
            ++current;
        } else {
            current->discard(*css);
            current = layers.erase(current);
        }
    }
    return false;
}

bool CSSSweepLinePassedWaitingList::get(SymbolicStateReference** out)
{
    if (tryFromCurrent(out)) {
        return true;
    }
    // A new sweep explores what was stored behind the last one.
    current = layers.begin();
    // One restart is enough: nothing is stored during get, so a sweep from the first layer meets
    // every waiting entry.
    return tryFromCurrent(out);
}

void CSSSweepLinePassedWaitingList::getState(SymbolicState* state)
{
    css->getState(entry, state);
    state->storeFlag = entry->storeFlag;
    state->traceIndex = entry->traceIndex;
}

void CSSSweepLinePassedWaitingList::release(bool drop)
{
    CSS::node_t* node = CSS::nodeOf(entry);
    // Only a transient state may go: a persistent one marks a step back.
    if (drop && node->colour() == current->transientColour) {
        css->setColour(node, 0);
    }
    stores::endWait(*css, node);
}

size_t CSSSweepLinePassedWaitingList::size() const
{
    size_t n = 0;
    for (const Layer& layer : layers) {
        // Counts queued entries, so one whose node was replaced still counts until it is popped.
        n += layer.order->size();
    }
    return n;
}

int64_t CSSSweepLinePassedWaitingList::getStatistic(int32_t id)
{
    switch (id) {
    case 1: {
        int64_t n = 0;
        for (const Layer& layer : layers) {
            n += css->colourCount(layer.transientColour) + css->colourCount(layer.persistentColour);
        }
        return n;
    }
    case 2:
        return int64_t(size());
    default:
        unknownStatistic();
    }
}

std::vector<ProgressVector> CSSSweepLinePassedWaitingList::layerVectors() const
{
    std::vector<ProgressVector> vectors;
    for (const Layer& layer : layers) {
        vectors.push_back(layer.progress);
    }
    return vectors;
}
