#include "runtime/location.h"

#include <algorithm>
#include <ostream>

#include "base/assert.h"

#include "runtime/channels.h"

ChannelSet::ChannelSet(uint32_t channels)
    : receivers((size_t(channels) + 31) / 32, 0u), senders((size_t(channels) + 31) / 32, 0u)
{
}

void ChannelSet::set(std::vector<uint32_t>& bits, uint32_t i, bool on)
{
    VESKAR_ASSERT(i / 32 < bits.size());
    const uint32_t mask = 1u << (i % 32);
    if (on) {
        bits[i / 32] |= mask;
    } else {
        bits[i / 32] &= ~mask;
    }
}

bool ChannelSet::test(const std::vector<uint32_t>& bits, uint32_t i)
{
    return i / 32 < bits.size() && (bits[i / 32] & (1u << (i % 32))) != 0;
}

bool ChannelSet::hasAny() const
{
    for (size_t w = 0; w < receivers.size(); ++w) {
        if ((receivers[w] | senders[w]) != 0) {
            return true;
        }
    }
    return false;
}

bool ChannelSet::shareBit(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t w = 0; w < n; ++w) {
        if ((a[w] & b[w]) != 0) {
            return true;
        }
    }
    return false;
}

bool ChannelSet::matches(const ChannelSet& other) const
{
    return shareBit(receivers, other.senders) || shareBit(senders, other.receivers);
}

Location::Location(int32_t index, int32_t processNumber, int32_t number, const std::string& name,
                   bool committed, bool urgent)
    : index(index), number(number), committed(committed), urgent(urgent), loopEntry(false),
      name(name), processNumber(processNumber), distance(-1), distanceMark(false)
{
}

void Location::resetChannelSets()
{
    channels = ChannelSet(channelCount());
    urgentChannels = ChannelSet(channelCount());
}

void Location::setInvariant(const base::Ref<Expression>& expr, const std::string& text)
{
    invariant = expr;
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
