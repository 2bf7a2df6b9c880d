/*
 * Maintains the facts about a location that are asked for often: its channel bits, its committed
 * and urgent flags, and its invariant. Flag changes go through setKind, which passes the
 * differences on to the shared per-process counts. Those counts in turn decide which processes are
 * listed as having such locations.
 */
#include "runtime/location.h"

#include <algorithm>
#include <ostream>

#include "base/assert.h"

#include "runtime/channels.h"

ChannelSet::ChannelSet(uint32_t channels)
{
    // Rounds up to whole words: 32 channels need one word of each kind, 33 need two, and then the
    // send words start at index 2.
    const size_t perKind = (size_t(channels) + 31) / 32;
    for (size_t w = 0; w < 2 * perKind; ++w) {
        words.push_back(0u);
    }
}

void ChannelSet::set(size_t first, uint32_t i, bool on)
{
    VESKAR_ASSERT(i / 32 < half());
    const uint32_t mask = 1u << (i % 32);
    uint32_t& word = words[first + i / 32];
    // Setting a bit twice must count once, or setBits would no longer reach 0 when the last bit is
    // cleared and hasAny would stay true.
    if (((word & mask) != 0) == on) {
        return;
    }
    if (on) {
        word |= mask;
        ++setBits;
    } else {
        word &= ~mask;
        --setBits;
    }
}

bool ChannelSet::test(size_t first, uint32_t i) const
{
    // A channel beyond the set's size is simply absent here, whereas set asserts that it fits.
    return i / 32 < half() && (words[first + i / 32] & (1u << (i % 32))) != 0;
}

bool ChannelSet::shareBit(const ChannelSet& a, size_t aFirst, const ChannelSet& b, size_t bFirst)
{
    // Channels beyond the smaller set cannot be shared, so the common words are enough.
    const size_t n = std::min(a.half(), b.half());
    for (size_t w = 0; w < n; ++w) {
        if ((a.words[aFirst + w] & b.words[bFirst + w]) != 0) {
            return true;
        }
    }
    return false;
}

Location::Location(int32_t index, int32_t processNumber, int32_t number, const std::string& name,
                   bool committed, bool urgent, LocationKindCounts* counts)
    : index(index), number(number), committed(false), urgent(false), loopEntry(false),
      name(name), invariantForm(EVALUATE), processNumber(processNumber), distance(-1),
      distanceMark(false), counts(counts)
{
    // The members start as false, so setKind sees the given flags as changes and counts them.
    setKind(committed, urgent);
}

void LocationKindCounts::Kind::change(uint32_t process, int32_t delta)
{
    if (delta == 0) {
        return;
    }
    if (count.size() <= process) {
        count.resize(size_t(process) + 1, 0);
    }
    const uint32_t before = count[process];
    VESKAR_ASSERT(delta > 0 || before > 0);
    count[process] = uint32_t(int64_t(before) + delta);
    // A process is listed when its count leaves 0 and dropped when it returns to 0, so it appears
    // once however many such locations it has. With two committed locations, clearing one takes
    // the count from 2 to 1 and the entry stays.
    if (before == 0) {
        processes.push_back(process);
    } else if (count[process] == 0) {
        processes.erase(std::find(processes.begin(), processes.end(), process));
    }
}

void Location::setKind(bool isCommitted, bool isUrgent)
{
    if (counts != nullptr) {
        VESKAR_ASSERT(processNumber >= 0);
        const uint32_t p = uint32_t(processNumber);
        // The differences need the old flags, so the members are assigned only afterwards. An
        // urgent location that also becomes committed adds 1 to the first count and 0 to the
        // second.
        counts->changeCommitted(p, int32_t(isCommitted) - int32_t(committed));
        counts->changeUrgentOrCommitted(
            p, int32_t(isCommitted || isUrgent) - int32_t(committed || urgent));
    }
    committed = isCommitted;
    urgent = isUrgent;
}

void Location::resetChannelSets()
{
    // Bits set earlier are lost, so edges must enter their channels after this call.
    channels = ChannelSet(channelCount());
    urgentChannels = ChannelSet(channelCount());
}

void Location::setInvariant(const base::Ref<Expression>& expr, const std::string& text)
{
    invariant = expr;
    // The short forms rest on constraints worked out from the previous expression; EVALUATE makes
    // the new one count at once.
    invariantForm = EVALUATE;
    invariantConstraints.clear();
    invariantText = text;
}

void Location::addRate(const base::Ref<Expression>& clock, const base::Ref<Expression>& rate)
{
    rates.emplace_back(clock, rate);
}

void Location::print(std::ostream& os) const
{
    os << "{ " << invariantText << "}" << "\n";
}
