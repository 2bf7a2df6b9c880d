// Sweep-line passed/waiting lists, for models that declare progress
// measures.  Like the coloured-state-set lists they keep every stored state
// as nodes of the shared CSS and hand out waiting states through a waiting
// order; unlike them they group the states into layers by progress vector
// (pipeline/progress.h), explore the layers in list order, and delete the
// passed states of a layer as soon as the exploration has moved past it.
//
// Layers: the list keeps a list of layers, each with its progress vector,
// its own waiting order (a clone of the prototype order) and two colours
// of its own: persistent (states stored behind the sweep, and states that
// replaced them) and transient (states stored at or ahead of it).  The
// first layer is always the bottom layer made by clear, whose vector is
// all minus infinity.  A state joins the layer of its vector (findLayer);
// it is compared with the stored states of that layer only.
//
// Sweeping (get): entries are taken from the current layer; when its order
// runs empty its transient states are removed, and the layer itself when
// it holds no persistent state (the bottom layer stays).  At the end of
// the list the sweep starts again from the first layer; get answers false
// only when a whole sweep found no waiting entry.
//
// A vector that is not at or above the bottom vector (a measure below
// minus infinity) gets a layer after the bottom layer, never before it:
// when the sweep stands on the bottom layer such a vector is looked for
// from the second layer to the end of the list.
//
// Settings: keys::SYSTEM (the progress measures), keys::COLOR_STATE_SET,
// keys::STATE_ORDER (0 queue, 1 stack, 2 priority; the prototype of every
// layer's order), keys::STATISTICS ("Size": stored nodes of all layers,
// "Load": waiting entries), keys::MINCOST and keys::PRUNING (a state whose
// cost estimate reaches the bound is refused).  Every key also reaches the
// prototype order and every layer's order.  A new set while layers hold
// nodes of the old one empties the list first.
//
// Ownership: put takes the successor's state (it goes back to the pool when
// refused or when put throws before handing it on); the reference handed
// out by get is the list itself, valid until the next get.  The passed
// states cannot be enumerated.
//
// Preconditions: the set, the System and an order of kind 0, 1 or 2 are
// set, the list is started and connected, before the first put; put is not
// called after get answered false until start, finish or clear.
#ifndef VESKAR_STORES_SWEEP_LINE_LIST_H
#define VESKAR_STORES_SWEEP_LINE_LIST_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "pipeline/progress.h"
#include "pipeline/state_order.h"
#include "pipeline/statistics.h"
#include "stores/css.h"
#include "stores/list_support.h"
#include "stores/passed_waiting_list.h"

class CSSSweepLinePassedWaitingList : public PassedWaitingList,
                                      public AbstractStatisticsProvider,
                                      private SymbolicStateReference {
public:
    typedef stores::WaitingEntry key_t;

    struct Layer {
        ProgressVector progress;
        std::unique_ptr<StateOrder<key_t*>> order;
        int32_t transientColour;
        int32_t persistentColour;
        CSS::ColourSet colours;  // both

        void setProperty(const char* key, void* value) { order->setProperty(key, value); }
        void start() { order->start(); }
        void finish() { order->finish(); }
        // Ends the wait of every entry and removes every node of the layer
        // from the set.
        void discard(CSS& css);
    };
    typedef std::list<Layer> Layers;

    static CSSSweepLinePassedWaitingList* create() { return new CSSSweepLinePassedWaitingList(); }
    CSSSweepLinePassedWaitingList();
    ~CSSSweepLinePassedWaitingList() override;

    void setProperty(const char* key, void* value) override;
    void start() override;
    void finish() override;
    bool put(Successor* item) override;
    bool get(SymbolicStateReference** out) override;
    size_t size() const override;
    void clear() override;
    pipeline::Source<SymbolicStateReference*>* enumerate() override { return nullptr; }
    int64_t getStatistic(int32_t id) override;

    // For tests: the progress vectors of the layers, in list order.
    std::vector<ProgressVector> layerVectors() const;

protected:
    // A new, empty layer with two fresh colours and a clone of the
    // prototype order.
    Layer makeLayer(ProgressVector progress);
    // The layer of the state's progress vector, made when missing.
    Layers::iterator findLayer(SymbolicState* state);
    // Relates the state (its key set) to the stored nodes of the layer:
    // false when they cover its zone; otherwise the zone has lost the DBMs
    // they cover, the nodes that it covers are removed (behind is set when
    // one of them was persistent), and with hullIncomparable the nodes
    // related to it in neither direction are removed too after the zone
    // became the convex hull of itself and them.
    bool admit(SymbolicState* state, Layer& layer, bool& behind, bool hullIncomparable);
    void storeWaiting(SymbolicState* state, Layer& layer, int32_t colour, const dbm::dbm_t& dbm);
    void getState(SymbolicState* state) override;
    void release(bool drop) override;

    key_t* entry;  // taken by the last get
    std::unique_ptr<StateOrder<key_t*>> order;  // the prototype; holds no entry
    base::Ref<CSS> css;
    std::vector<base::Ref<Expression>> progressExpressions;
    Layers layers;
    Layers::iterator current;
    int32_t minCost;
    CostFunction pruning;
    CSS::StateKey key;  // scratch of put

private:
    // Discards and frees every layer.
    void discardLayers();
    // The next live entry from the current layer on; false at the end of
    // the list.
    bool tryFromCurrent(SymbolicStateReference** out);
};

// One node per state, for its convex hull: a successor that covers nothing
// and is covered by nothing in its layer is widened to the hull of itself
// and such nodes, which it replaces.
class CHSweepLinePassedWaitingList : public CSSSweepLinePassedWaitingList {
public:
    static CHSweepLinePassedWaitingList* create() { return new CHSweepLinePassedWaitingList(); }

    bool put(Successor* item) override;
};

#endif
