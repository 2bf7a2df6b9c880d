// The coloured state set: the one store of symbolic states that every
// passed list and passed/waiting list of a search shares.  Each list draws
// its own colours (newColour) and sees only the nodes of its colours, so
// several lists keep their states in one hash table.
//
// A node holds one DBM of one state: the location vector (as indices into
// the System's location vector), the state integers and the meta integers
// as handles of a discrete storage, which interns equal vectors (two nodes
// of one discrete state hold identical handles), and the DBM as a handle of
// a zone storage.  Every node is allocated by the set with room for one
// waiting entry of ENTRY_BYTES directly after the header; lists address a
// node through the entry (entryOf / nodeOf).
//
// Life of a node: inserted with the waiting flag (a list's waiting order
// holds its entry); possibly marked passed; removed (remove, setColour 0,
// recolourAll to 0).  Removing a node that is still waiting unlinks it and
// gives back its stored parts, but keeps its memory with colour 0: the
// holder of the entry frees it (freeNode) when it takes the entry.  A node
// that is not waiting is freed at once by its removal.
//
// The nodes of a discrete state that holds GROUP_FROM or more are also
// listed in a group: one block of entries that repeat what the merge and
// covering walks read first of each node (signature, hook value, colour and
// flags, and a copy of its zone's summary, which the zone storage then keeps
// for no zone), in the table's chain order, so that those walks stay off
// the chains, mostly off the nodes, and off the zone storage for most merge
// candidates.  A state with fewer nodes has no group
// and costs what its nodes cost; its walks collect its few nodes from the
// chain.
//
// Inclusion tests compare a new federation with stored DBMs; a state hook
// value (evaluateStateHook) travels with each node and a lower value
// dominates: a stored zone covers a new one only if its hook value is not
// above the new one's, and the reverse.
//
// Preconditions: every state handed in belongs to the System the set was
// made for; the federations handed in have its clock count as dimension;
// entries and nodes handed in come from this set and are not freed; an
// iterator is used only while the table does not change, except that the
// node an iterator has just moved past may be removed.  A colour set given
// to find or begin outlives the iterator.
#ifndef VESKAR_STORES_CSS_H
#define VESKAR_STORES_CSS_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "base/object.h"
#include "dbm/dbm.h"
#include "dbm/fed.h"
#include "runtime/hash_table.h"
#include "runtime/storage/discrete_storage.h"
#include "runtime/storage/zone_storage.h"
#include "stores/zone_signature.h"

class SymbolicState;
class System;

class CSS : public base::Object {
    struct Group;

public:
    // Bits of a node's colour word.
    static constexpr uint32_t COLOUR_MASK = 0x07ffffffu;
    // Linked as the only node of its discrete state; cleared when another
    // joins it, not set again when that one leaves (a walk then collects).
    static constexpr uint32_t ALONE = 1u << 27;
    static constexpr uint32_t GROUPED = 1u << 28;  // listed in its discrete state's group
    static constexpr uint32_t WAITING = 1u << 29;  // a waiting order holds the entry
    static constexpr uint32_t PASSED = 1u << 30;   // explored, kept as passed
    static constexpr uint32_t MERGED = 1u << 31;   // the zone is a union made by merging
    // Room for a list's waiting entry after every node header.
    static constexpr size_t ENTRY_BYTES = 8;

    struct node_t : HashNode {
        storage::handle_t locations;
        storage::handle_t integers;
        storage::handle_t metaIntegers;  // 0 once releasePart gave it back
        storage::handle_t zone;
        int32_t hookValue;
        uint32_t colourWord;
        // The signature of the zone while the node is alone in its discrete
        // state; the group and the node's entry there while it is GROUPED
        // (the entry then holds the signature).
        union Place {
            Place() : signature() {}
            ZoneSignature signature;
            struct {
                Group* group;
                uint32_t slot;
            } member;
        } place;

        int32_t colour() const { return int32_t(colourWord & COLOUR_MASK); }
        bool hasFlag(uint32_t flag) const { return (colourWord & flag) != 0; }
        void clearFlag(uint32_t flag) { colourWord &= ~flag; }
    };

    // An ordered set of colours.  find, begin, next and nextSame take an
    // empty set as every colour (matches); recolourAll and the removable
    // and relate sets of eliminateCovered test literal membership
    // (contains).
    class ColourSet {
    public:
        ColourSet() = default;
        ColourSet(std::initializer_list<int32_t> colours);

        // The walks ask for every node they reach: colours below 64 (all
        // that lists draw in practice) are answered by a mask.
        bool contains(int32_t colour) const
        {
            return uint32_t(colour) < 64 ? ((low >> colour) & 1) != 0 : containsHigh(colour);
        }
        bool matches(int32_t colour) const { return colours.empty() || contains(colour); }
        bool empty() const { return colours.empty(); }

    private:
        bool containsHigh(int32_t colour) const;

        std::vector<int32_t> colours;  // ascending, no repetition
        uint64_t low = 0;              // bit c for each colour c below 64
    };
    // The empty set, for callers that want every colour.
    static const ColourSet ALL_COLOURS;

    // One state as the set looks it up: the hashes of its location vector
    // (as location indices) and of its state integers, and the state.  A
    // list keeps one key and refills it with set(), so that the index
    // vector is not allocated again for every state.
    //
    // A set that meets the key's discrete state stored notes in the key
    // the handles of its vectors there, so that an insertion of the state
    // takes them without looking the vectors up again.
    struct StateKey {
        StateKey() : locationHash(0), integerHash(0), nodeHash(0), state(nullptr) {}
        explicit StateKey(SymbolicState* state) { set(state); }
        void set(SymbolicState* state);
        // The discrete part of another key, for a state of the same
        // discrete state; like set(), it forgets any set's noted handles.
        void setAs(const StateKey& other, SymbolicState* state);
        // The handles a set noted in another key of the same discrete
        // state (none when it has none): a set never frees a handle.
        void copyHandles(const StateKey& other)
        {
            handlesOf = other.handlesOf;
            locationHandle = other.locationHandle;
            integerHandle = other.integerHandle;
        }

        uint32_t locationHash;
        uint32_t integerHash;
        uint32_t nodeHash;  // of both: the hash of the state's nodes
        SymbolicState* state;
        std::vector<uint32_t> locations;

        // The set whose discrete storage interned the state's locations and
        // integers as these handles; null while none has told.
        mutable const CSS* handlesOf = nullptr;
        mutable storage::handle_t locationHandle = 0;
        mutable storage::handle_t integerHandle = 0;
    };

    // A position in the table; node is null at the end.  Table order is
    // bucket by bucket, then chain order (a new node heads its chain).
    struct iterator {
        const ColourSet* colours;
        node_t* node;
    };

    // compact: bit-packed integers and minimal-graph zones; otherwise plain
    // copies and full matrices (both on 16-bit bounds where they fit).
    CSS(System* system, bool compact);
    ~CSS() override;
    CSS(const CSS&) = delete;
    CSS& operator=(const CSS&) = delete;

    // 1, 2, ...: colours are never given back.
    int32_t newColour();
    // The number of linked nodes of the colour.
    int64_t colourCount(int32_t colour) const { return colourCounts[size_t(colour)]; }

    // --- Nodes ---------------------------------------------------------------------
    // Memory for one node and its entry; the contents are insert's to set.
    node_t* allocateNode();
    // Gives back a node that is not linked.
    void freeNode(node_t* node);
    static void* entryOf(node_t* node) { return reinterpret_cast<char*>(node) + sizeof(node_t); }
    static node_t* nodeOf(void* entry)
    {
        return reinterpret_cast<node_t*>(static_cast<char*>(entry) - sizeof(node_t));
    }

    // Stores the key's state with the DBM into the node and links it with
    // the colour and the waiting flag.  On an exception nothing is linked
    // and the node is still the caller's.
    void insert(const StateKey& key, const dbm::dbm_t& dbm, int32_t colour, node_t* node);
    // Where an insertion takes the signature of its DBM from: worked out
    // afresh, or from the zone that eliminateCovered related last, of which
    // the DBM must be one (the zone may have lost DBMs since, nothing else).
    enum class Signing { FRESH, RELATED };
    // allocateNode and insert; the node is given back when insert fails.
    node_t* insertNew(const StateKey& key, const dbm::dbm_t& dbm, int32_t colour,
                      Signing signing = Signing::FRESH);
    // insertNew and markPassed, the DBM being the node's zone, except that
    // the zone is interned only when the merge keeps the node and leaves
    // its zone as it was: a zone that lies inside a passed node, or that
    // grows into a union, is never stored for nothing.  The node comes
    // back removed (colour 0, still waiting: the caller frees it) when its
    // zone lay inside another.  On an exception nothing of the node stays
    // linked and its memory is given back.
    node_t* insertPassed(const StateKey& key, const dbm::dbm_t& dbm, int32_t colour,
                         Signing signing);
    // Unlinks the node, through link (the pointer that points to it, which
    // then points to its successor) or by searching its bucket when link is
    // null, and gives back its stored parts; frees it unless it is waiting.
    void remove(node_t* node, HashNode** link);
    // Colour 0 removes the node.  A passed node that changes colour merges
    // with the passed nodes of its new colour.
    void setColour(node_t* node, int32_t colour);
    // Every node whose colour is in the set is removed (colour 0) or
    // recoloured; nothing merges.
    void recolourAll(const ColourSet& colours, int32_t colour);
    // Marks the entry's node passed, unless it is already, and merges it
    // with the passed nodes of its discrete state and colour into exact
    // convex unions; the node may be removed (its colour then 0) when its
    // zone lies inside one of them.  dbm, when given, is the node's zone.
    void markPassed(void* entry, const dbm::dbm_t* dbm);
    // Gives back the meta integers of the entry's node: passed nodes keep
    // none.
    void releasePart(void* entry);

    // --- Lookup and iteration ------------------------------------------------------
    // The first node of the key's discrete state (locations and state
    // integers; meta integers aside) with a matching colour.
    iterator find(const StateKey& key, const ColourSet& colours) const;
    // The next node of the same chain with the current node's location and
    // integer handles and a matching colour.
    void nextSame(iterator& it) const;
    iterator begin(const ColourSet& colours) const;
    void next(iterator& it) const;

    // Rebuilds the entry's node into the state: locations, integers, meta
    // integers (0 once given back), and a zone of exactly the stored DBM.
    // The store flag and trace index are the caller's.
    void getState(void* entry, SymbolicState* state);

    // --- Inclusion ---------------------------------------------------------------------
    // Some DBM of the federation lies inside the node's zone and the node's
    // hook value is not above hook.
    bool relationWithNode(const dbm::fed_t& zone, int32_t hook, const node_t* node);
    // What relateAndEliminate found; the numbers are those of its callers'
    // contract.
    enum class Elimination : int32_t {
        KEPT = 0,         // some DBM is left and none covers the node
        COVERS_NODE = 1,  // a DBM covers the node (found at once)
        COVERED = 2,      // the node covers every DBM: none is left
    };
    // Removes from the federation (in place, copy-on-write) every DBM that
    // the node covers.
    Elimination relateAndEliminate(dbm::fed_t& zone, int32_t hook, const node_t* node);
    // Relates the key's new zone to every stored node of its discrete state
    // found with the search colours: true when one covers what is left of
    // it; otherwise the zone has lost the DBMs stored nodes cover and the
    // nodes of removable colours that it covers are removed.  Every node
    // the search colours find must have a colour of relate (callers pass
    // one set for both): a node found but not related raises Bug, since the
    // only thing to do with it would remove a node that may cover the zone
    // (nodes whose zones the signatures keep apart from it may be passed
    // over unseen).
    bool eliminateCovered(const StateKey& key, dbm::fed_t& zone, const ColourSet& removable,
                          const ColourSet& relate, const ColourSet& search);
    // Signatures of DBMs, by their matrices, that a caller worked out
    // before: until the next call of useKnown, the set takes them instead
    // of signing those DBMs again.  Each must be its DBM's own.
    struct KnownSignature {
        const dbm::RawBound* matrix;
        ZoneSignature signature;
    };
    void useKnown(const KnownSignature* first, size_t count)
    {
        known = first;
        knownCount = count;
    }
    // A DBM's signature; an empty DBM has the empty signature.
    static ZoneSignature signatureOf(const dbm::dbm_t& dbm);
    // The signatures of the federation's DBMs in its order, by their
    // matrices, into `into` (emptied first); a DBM among the `count` known
    // ones keeps the signature given there.
    static void signFederation(const dbm::fed_t& zone, std::vector<KnownSignature>& into,
                               const KnownSignature* known = nullptr, size_t count = 0);
    // The federation becomes one DBM: the convex hull of itself and the
    // entry's stored zone.  Nothing is stored.
    void hullWithNode(dbm::fed_t& zone, void* entry);

    // The hash of a DBM's bound words chained from initial; an empty marker
    // hashes to its handle word.
    static uint32_t hashDbm(const dbm::dbm_t& dbm, uint32_t initial);

    // --- Storage figures -------------------------------------------------------------
    uint32_t nodeCount() const { return table.getCount(); }
    // Bytes taken for nodes (in use or waiting for reuse) and groups.
    uint64_t nodeBytes() const;
    storage::DiscreteStorage& discreteStorage() const { return *discrete; }
    storage::ZoneStorage& zoneStorage() const { return *zones; }

private:
    // Node memory in slabs; freed nodes wait on a list for reuse.
    class NodePool {
    public:
        NodePool() : freeList(nullptr), used(SLAB_NODES) {}
        ~NodePool();
        NodePool(const NodePool&) = delete;
        NodePool& operator=(const NodePool&) = delete;

        node_t* take();
        void give(node_t* node);
        uint64_t bytes() const;

        static constexpr size_t NODE_BYTES = sizeof(node_t) + ENTRY_BYTES;
        static constexpr size_t SLAB_NODES = 1024;

    private:
        // The sanitizer build takes nodes from the C heap and reads
        // neither the list nor the count.
        [[maybe_unused]] HashNode* freeList;
        std::vector<char*> slabs;
        [[maybe_unused]] size_t used;  // nodes carved from the last slab
    };

    // What the walks over the nodes of one discrete state read of a node
    // before they decide to reach it, kept in its group.  flags holds the
    // colour and the PASSED and MERGED bits of the node's colour word (0
    // once the node is gone and the entry empty); zone
    // and metaIntegers are the node's, so that the walks reach the zone
    // storage without reading the node.
    struct Entry {
        node_t* node;  // null once removed
        // Of the zone: most zones of one discrete state are told apart
        // here, without the zone storage.
        ZoneSignature signature;
        int32_t hookValue;
        uint32_t flags;
        storage::handle_t zone;
        storage::handle_t metaIntegers;

        int32_t colour() const { return int32_t(flags & COLOUR_MASK); }
        bool hasFlag(uint32_t flag) const { return (flags & flag) != 0; }
    };
    // The linked nodes of one discrete state with GROUP_FROM or more,
    // oldest first: the reverse of their order in the table's chain, which
    // the table reverses as it grows (settle follows it).  A removed node
    // leaves its entry empty until the group is settled again, so that a
    // walk over the group may remove nodes.  The entries follow the header
    // in the same block.
    //
    // A group with room for SPANNED_FROM entries or more also keeps, after
    // its entries, the span of the signatures of each run of BLOCK entries
    // (the last run as far as the entries in use reach), then that of each
    // run of WIDE entries, so that the covering walk passes over a run
    // whose zones cannot nest with its zone without reading them.  A span
    // holds every signature joined since the entries were last put in
    // place: removed nodes and signatures since changed stay in it, which
    // leaves it loose but true.
    //
    // After the spans come copies of the zone storage's summaries of the
    // entries' zones, `record` bytes for each entry (none when the storage
    // kept no summaries as the group was made), in the entries' order:
    // the merge walk tests the candidates of a state against them side by
    // side, and reaches the zone storage only for those they leave.
    struct Group : HashNode {
        storage::handle_t locations;
        storage::handle_t integers;
        uint32_t growthsSeen;  // `growths` when the entries were last put in order
        uint32_t live;
        uint32_t dead;
        uint32_t size;  // entries in use, live or empty
        uint32_t capacity;
        uint32_t record;  // bytes of the summary of each entry's zone

        Entry* entries() { return reinterpret_cast<Entry*>(this + 1); }
        const Entry* entries() const { return reinterpret_cast<const Entry*>(this + 1); }
        bool spanned() const { return capacity >= SPANNED_FROM; }
        // The spans of the runs of `width` entries: BLOCK, then WIDE.
        SignatureSpan* spans(uint32_t width)
        {
            SignatureSpan* narrow = reinterpret_cast<SignatureSpan*>(entries() + capacity);
            return width == BLOCK ? narrow : narrow + runs(capacity, BLOCK);
        }
        const SignatureSpan* spans(uint32_t width) const
        {
            return const_cast<Group*>(this)->spans(width);
        }
        static uint32_t runs(uint32_t capacity, uint32_t width)
        {
            return (capacity + width - 1) / width;
        }
        static uint32_t spanCount(uint32_t capacity)
        {
            return capacity >= SPANNED_FROM ? runs(capacity, BLOCK) + runs(capacity, WIDE) : 0;
        }
        // The summary copy of the entry in `slot`.
        int8_t* summary(uint32_t slot)
        {
            return reinterpret_cast<int8_t*>(spans(BLOCK) + spanCount(capacity)) +
                   size_t(slot) * record;
        }
        const int8_t* summary(uint32_t slot) const
        {
            return const_cast<Group*>(this)->summary(slot);
        }
        // The memory of a group with room for so many entries and records of
        // so many bytes.
        static size_t bytesFor(uint32_t capacity, uint32_t record);
    };
    // Entries under one narrow and one wide span, and the room from which
    // a group keeps spans: a walk over a few entries costs less than
    // testing their spans.  Spans take 3.2 bytes per entry.
    static constexpr uint32_t BLOCK = 16;
    static constexpr uint32_t WIDE = 16 * BLOCK;
    static constexpr uint32_t SPANNED_FROM = 64;
    // Below this many nodes a discrete state has no group: a group costs
    // more than walking the chain for so few, and the lists of a liveness
    // check keep many states twice, once for each of two colours.
    static constexpr uint32_t GROUP_FROM = 3;
    // The nodes of one discrete state as a walk sees them: its group's
    // entries, or views of its few nodes collected from the chain; either
    // way in the chain's order from the back.
    struct StateNodes {
        Entry* entries;
        uint32_t size;
        Group* group;  // null for collected views
        Entry collected[GROUP_FROM - 1];
    };
    class WalkGuard;

    // insert, with the zone stored or, without withZone, handle 0 in its
    // place.
    void link(const StateKey& key, const dbm::dbm_t& dbm, int32_t colour, node_t* node,
              bool withZone, Signing signing);
    // allocateNode and link; the node is given back when link fails.
    node_t* linkNew(const StateKey& key, const dbm::dbm_t& dbm, int32_t colour, bool withZone,
                    Signing signing);
    void mergePassed(node_t* node, const dbm::dbm_t* dbm);
    Group* newGroup(uint32_t capacity);
    void freeGroup(Group* group);
    // The group with room for one more entry: the group itself, settled
    // or compacted, or a larger copy in its place.  On an exception the
    // group is as it was.
    Group* withRoom(Group* group);
    // Lists the node, its zone of the signature, as the group's newest.
    void join(Group& group, node_t* node, const ZoneSignature& signature);
    // Puts the group's entries in the table's chain order and drops the
    // empty ones; the group, or a smaller copy in its place.  No walk over
    // the group may be under way.  Most groups a lookup meets are settled
    // already: that test stays inline.
    Group* settle(Group* group)
    {
        return headAtBack(*group) && !wantsCompact(*group) && !wantsShrink(*group)
                   ? group
                   : settleAnew(group);
    }
    Group* settleAnew(Group* group);
    // Whether the group's emptied entries are more than a quarter of its
    // live ones, or in a group of LARGE_GROUP entries or more, one for
    // every sixteen: each walk over the group reads them all, and the
    // entries of a large one come from beyond the first-level cache, so
    // that its walks cost more than compacting it sooner does.  Small
    // groups are compacted less often, as their walks cost little.
    static constexpr uint32_t LARGE_GROUP = 1024;
    static bool wantsCompact(const Group& group)
    {
        return uint64_t(group.dead) * (group.size >= LARGE_GROUP ? 16 : 4) > group.live;
    }
    // Whether the group, with no empty entries, keeps far more room than
    // its nodes need.
    static bool wantsShrink(const Group& group)
    {
        return group.dead == 0 && group.capacity > group.live + group.live / 2 + BLOCK;
    }
    // A copy of the group, which has no empty entries, with room for a
    // quarter more entries than it holds, in its place.
    Group* resized(Group* group);
    // Drops the group's empty entries, renumbers the nodes' places (those
    // of the entries before `placed` are right unless entries before them
    // move) and makes the spans afresh.
    void compact(Group& group, uint32_t placed);
    // Spans the entry in `slot`, the last one in use, into the spans of a
    // spanned group: the first entry of a run starts its span afresh.
    static void spanJoined(Group& group, uint32_t slot);
    // The spans of a spanned group, from its entries in use.
    static void makeSpans(Group& group);
    // The signature of the node's zone becomes the one given.
    static void resign(node_t* node, const ZoneSignature& signature);
    // Grows the groups' table ahead of its own threshold; see the body.
    // May throw std::bad_alloc.
    void spreadGroups();
    Group* findGroup(const StateKey& key) const;
    Group* findGroup(uint32_t hash, storage::handle_t locations, storage::handle_t integers) const;
    // Into `nodes`, the nodes of the node's discrete state, or the key's
    // (the node null); a group found is settled first.
    void nodesOf(const node_t* node, const StateKey* key, StateNodes& nodes);
    // The views of the linked nodes of a discrete state without a group,
    // in the chain's order from the back; their number.
    uint32_t collect(uint32_t hash, storage::handle_t locations, storage::handle_t integers,
                     const StateKey* key, Entry* views) const;
    // Asks for the lines of a group's entries that a walk reads first.
    static void prefetchEntries(const StateNodes& nodes);
    // The spans of so many runs from the back are asked for with them.
    static constexpr uint32_t SPAN_RUNS = 4;
    static Entry& entryFor(const node_t* node)
    {
        return node->place.member.group->entries()[node->place.member.slot];
    }
    // What the walks read of a node: its entry, or for a node alone the
    // same read from the node.
    static Entry viewOf(const node_t* node);
    // Takes the node out of its group; see loosen.
    void leaveGroup(node_t* node);
    // A group left with fewer than GROUP_FROM nodes goes, and they keep
    // their signatures again.  Not while a walk over the group is under
    // way (`walked`): its guard does it at the end.
    void loosen(Group* group);
    // Copies what an entry keeps of its node (flags, zone, meta variables,
    // and the zone's summary when the zone changed) to the node's entry, if
    // it has one.
    void syncEntry(node_t* node);
    // The zone storage's summary of the entry's zone becomes the copy of
    // the entry in `slot`.
    void copySummary(Group& group, uint32_t slot) const;
    // Whether the copy of the entry in `slot` is the zone storage's
    // summary of its zone, for the checks.
    bool summaryAgrees(const Group& group, uint32_t slot) const;

    bool headAtBack(const Group& group) const { return ((growths - group.growthsSeen) & 1u) == 0; }
    // The link that points to a linked GROUPED node.
    HashNode** linkTo(const node_t* node);
    // The known signature of the DBM, else signatureOf.
    ZoneSignature signatureKnownOr(const dbm::dbm_t& dbm) const
    {
        return signatureKnownOr(dbm, known, knownCount);
    }
    static ZoneSignature signatureKnownOr(const dbm::dbm_t& dbm, const KnownSignature* known,
                                          size_t count);
    // The relation of a DBM with the signature to the node's zone.
    dbm::Relation relateToNode(const dbm::dbm_t& dbm, const ZoneSignature& signature,
                               const Entry& node);
    // The same, given the group's copy of the summary of the node's zone
    // (null: none), which with the DBM's own tells most pairs apart.
    dbm::Relation relateToNode(const dbm::dbm_t& dbm, const ZoneSignature& signature,
                               const Entry& node, const int8_t* codes);
    // Summarises a DBM of the zone eliminateCovered relates, once a walk
    // for a zone of one DBM (see `summarised`).
    void summarise(const dbm::dbm_t& dbm);
    // The signatures of the federation's DBMs, into `signatures`, the
    // known ones taken as they are.
    void signFederation(const dbm::fed_t& zone)
    {
        signFederation(zone, signatures, known, knownCount);
    }
    // The DBM's signature as the signing says.
    ZoneSignature signatureFor(const dbm::dbm_t& dbm, Signing signing) const;
    // Whether some DBM signed (since the federation was signed last) may
    // lie inside the zone of the signature or hold it.
    bool mayNestWithSigned(const ZoneSignature& signature) const;
    // The same for every zone of a span: false when no DBM signed may
    // nest with any of them.
    bool mayNestWithSigned(const SignatureSpan& span) const;
    // The signature of a DBM of the federation signed last.
    const ZoneSignature& signedAs(const dbm::dbm_t& dbm);
    bool relationWithSigned(const dbm::fed_t& zone, int32_t hook, const Entry& node);
    // `codes`: the group's copy of the summary of the node's zone, or null.
    Elimination relateAndEliminateSigned(dbm::fed_t& zone, int32_t hook, const Entry& node,
                                         const int8_t* codes = nullptr);
    // The covering test of eliminateCovered against one node that may nest
    // with the zone; true when the zone is covered.  A node that the zone
    // covers goes when `removes`.  q is the entry in `slot` of the group,
    // or a view of a node (group null).
    bool eliminateWith(Entry& q, const Group* group, uint32_t slot, dbm::fed_t& zone,
                       int32_t hook, bool removes);
    // Merge candidates of P: other passed nodes of its discrete state with
    // the same colour and hook value (and meta integers, which the merge
    // walk compares once the signatures leave the zones a chance), which
    // have P's merge key: the word of an entry's hook value, colour and
    // PASSED flag.  An emptied entry has no flags and so no candidate's key.
    static uint64_t mergeKey(const Entry& e);
    // The hook value and the flags as the word they make in an entry.
    static uint64_t hookAndFlags(int32_t hookValue, uint32_t flags);
    static uint64_t hookAndFlags(const Entry& e);
    bool sameDiscreteState(const StateKey& key, storage::handle_t locations,
                           storage::handle_t integers) const;
    storage::handle_t storeZone(const dbm::dbm_t& dbm);
    void releaseParts(node_t* node);
    // The link that points to the first node of a non-empty bucket.
    HashNode** headLink(uint32_t bucket);
    node_t* firstFrom(uint32_t bucket, const ColourSet& colours) const;

    base::Ref<System> system;
    const uint32_t processCount;
    const uint32_t integerCount;
    const uint32_t metaCount;
    HashTable table;
    // The groups, by the hash of their nodes.
    HashTable groups;
    uint32_t growths;  // how often `table` grew
    const Group* walked;
    uint64_t groupBytes;
    std::vector<int64_t> colourCounts;  // 64-bit: node counts of long searches
    NodePool pool;
    base::Ref<storage::DiscreteStorage> discrete;
    base::Ref<storage::ZoneStorage> zones;
    // The DBMs of a federation being related, by their matrices; after
    // eliminateCovered, those of its zone that it signed (none when no
    // node of its colours was there to relate).
    typedef KnownSignature SignedDbm;
    std::vector<SignedDbm> signatures;
    // The DBM summarised last since eliminateCovered began, and its
    // summary (none: the storage made none).  As with the signatures,
    // every DBM summarised is still in the zone or gone, so no other block
    // has taken its address.  Most zones are one DBM.
    const dbm::RawBound* summarised = nullptr;
    bool summarisedHas = false;
    std::vector<int8_t> summary;
    const KnownSignature* known = nullptr;  // see useKnown
    size_t knownCount = 0;
};

#endif
