// Locations of the processes of a compiled system.  Locations are held by
// value in the System's location vector, which never reallocates once the
// first one is added, and are referred to by address; they are not
// reference counted.
#ifndef VESKAR_RUNTIME_LOCATION_H
#define VESKAR_RUNTIME_LOCATION_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "base/object.h"
#include "base/small_vector.h"
#include "dbm/constraints.h"
#include "runtime/edge.h"
#include "runtime/expression.h"
#include "runtime/extrapolation_info.h"
#include "runtime/model_element.h"

// Receive and send bits of channels: bit i stands for channel i + 1.  The
// receive words come first, then as many send words; up to 32 channels the
// set holds them inside, as every location has two sets.
class ChannelSet {
public:
    explicit ChannelSet(uint32_t channels = 0);

    void addReceiver(uint32_t i) { set(0, i, true); }
    void addSender(uint32_t i) { set(half(), i, true); }
    void removeReceiver(uint32_t i) { set(0, i, false); }
    void removeSender(uint32_t i) { set(half(), i, false); }
    bool hasReceiver(uint32_t i) const { return test(0, i); }
    bool hasSender(uint32_t i) const { return test(half(), i); }
    // Some bit of either kind is set.
    bool hasAny() const { return setBits != 0; }
    // A sender here and a receiver there, or the other way round, share a
    // channel.
    bool matches(const ChannelSet& other) const
    {
        // Up to 32 channels, as in most models: one word of each kind.
        if (words.size() == 2 && other.words.size() == 2) {
            return ((words[0] & other.words[1]) | (words[1] & other.words[0])) != 0;
        }
        return shareBit(*this, 0, other, other.half()) || shareBit(*this, half(), other, 0);
    }
    // Of a set of up to 32 channels: its receive and send words.  False for
    // a larger set.
    bool singleWords(uint32_t& receive, uint32_t& send) const
    {
        if (words.size() != 2) {
            return false;
        }
        receive = words[0];
        send = words[1];
        return true;
    }

private:
    // Words of each kind.
    size_t half() const { return words.size() / 2; }
    void set(size_t first, uint32_t i, bool on);
    bool test(size_t first, uint32_t i) const;
    // Some bit set in both: a's words from aFirst and b's from bFirst.
    static bool shareBit(const ChannelSet& a, size_t aFirst, const ChannelSet& b, size_t bFirst);

    base::SmallVector<uint32_t, 2> words;
    // Bits set in words: asked of every process's location in every state,
    // where a scan would read every word of a model with many channels.
    uint32_t setBits = 0;
};

// The processes of a System that have a committed location, and those
// that have an urgent or committed one (each list in no particular order):
// kept by the locations themselves, so that a state asks only those
// processes' current locations.
class LocationKindCounts {
public:
    const std::vector<uint32_t>& committedProcesses() const { return committed.processes; }
    const std::vector<uint32_t>& urgentOrCommittedProcesses() const
    {
        return urgentOrCommitted.processes;
    }
    // A location of the process became (+1) or stopped being (-1) of a kind.
    void changeCommitted(uint32_t process, int32_t delta) { committed.change(process, delta); }
    void changeUrgentOrCommitted(uint32_t process, int32_t delta)
    {
        urgentOrCommitted.change(process, delta);
    }

private:
    struct Kind {
        std::vector<uint32_t> processes;
        std::vector<uint32_t> count;  // per process number
        void change(uint32_t process, int32_t delta);
    };
    Kind committed;
    Kind urgentOrCommitted;
};

class Location : public ModelElement {
public:
    // counts (may be null) is the owner's, and outlives the location.
    Location(int32_t index, int32_t processNumber, int32_t number, const std::string& name,
             bool committed, bool urgent, LocationKindCounts* counts = nullptr);

    void accept(ModelVisitor& visitor) override { visitor.visitLocation(*this); }

    // Both channel sets sized for the channel table, every bit clear.
    void resetChannelSets();
    void setCommitted(bool on) { setKind(on, urgent); }
    void setUrgent(bool on) { setKind(committed, on); }
    void setLoopEntry(bool on) { loopEntry = on; }
    // Also forgets what System::prepareInvariants decided for the old one.
    void setInvariant(const base::Ref<Expression>& expr, const std::string& text);
    void setCostRate(const base::Ref<Expression>& expr) { costRate = expr; }
    // clock evaluates to a clock number, rate to that clock's rate.
    void addRate(const base::Ref<Expression>& clock, const base::Ref<Expression>& rate);
    void addUrgentEdge(Edge* edge) { urgentEdges.emplace_back(edge); }
    void addUrgentBroadcastEdge(Edge* edge) { urgentBroadcastEdges.emplace_back(edge); }
    // "{ invariant}" and a line end.
    void print(std::ostream& os) const;

    int32_t index;   // position in the System's location vector
    int32_t number;  // within the process
    // Changed through the setters only, which keep the counts.
    bool committed;
    bool urgent;
    bool loopEntry;
    std::string name;
    // Channels (not broadcast) of the edges leaving here; the urgent ones.
    ChannelSet channels;
    ChannelSet urgentChannels;
    // Leaving edges on an urgent channel and on no broadcast channel.
    std::vector<base::Ref<Edge>> urgentEdges;
    // Leaving edges that only send, on an urgent broadcast channel.
    std::vector<base::Ref<Edge>> urgentBroadcastEdges;
    base::Ref<Expression> costRate;
    std::vector<std::pair<base::Ref<Expression>, base::Ref<Expression>>> rates;
    base::Ref<Expression> invariant;
    // How System::applyInvariants applies the invariant on a symbolic
    // state.  EVALUATE runs the expression; NONE does nothing (no
    // invariant, or a true one without clocks); CONSTRAIN conjoins
    // invariantConstraints to the zone; FAIL does the same and then fails,
    // as a conjunction with a false constant does.  The short forms stand
    // for invariants whose clocks and bounds no state can change, so their
    // constraints are worked out once.
    enum InvariantForm : uint8_t { NONE, CONSTRAIN, FAIL, EVALUATE };
    InvariantForm invariantForm;
    base::SmallVector<dbm::ClockConstraint, 1> invariantConstraints;
    std::string invariantText;
    int32_t processNumber;
    // The clock bounds that matter here.
    ExtrapolationInfo extrapolationInfo;
    // -1 and false: part of the record; the distance analysis keeps its
    // values in its own tables (filters/distance_analysis.h), so the
    // System stays read-only during a check.
    int32_t distance;
    bool distanceMark;

private:
    void setKind(bool committed, bool urgent);

    LocationKindCounts* counts;
};

// The record at a position of a location vector, and the number of records.
inline const Location& locationAt(const std::vector<Location>& locations, uint32_t position)
{
    return locations[position];
}

inline uint32_t locationCount(const std::vector<Location>& locations)
{
    return static_cast<uint32_t>(locations.size());
}

#endif
