/*
 * Numbers channels densely from 1 in one table that holds a record per channel and a name entry
 * per declaration. Both ways of registering go through addRecords, which keeps records, names and
 * the urgent count in step. Lookups accept a number of either sign, and channelName finds the
 * declaration by binary search over first numbers.
 */
#include "runtime/channels.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/assert.h"

namespace {

// The name of channels first, first + 1, ...: one declared name, or the
// elements of one array of channels.
struct Names {
    int32_t first;
    std::string name;
    bool indexed;
    int32_t lower;
};

struct ChannelTable {
    std::vector<ChannelInfo> records;
    std::vector<Names> names;  // by first number
    int32_t urgentCount = 0;
};

ChannelTable& table()
{
    static ChannelTable t;
    return t;
}

int32_t addRecords(bool urgent, bool broadcast, Names names, uint32_t count)
{
    VESKAR_ASSERT(count > 0);
    ChannelTable& t = table();
    // Taken before the records are appended: with 3 channels present, an array of 4 gets the
    // numbers 4 to 7 and returns 4.
    const int32_t number = static_cast<int32_t>(t.records.size()) + 1;
    for (uint32_t k = 0; k < count; ++k) {
        t.records.push_back(ChannelInfo{number + int32_t(k), urgent, broadcast});
    }
    if (urgent) {
        t.urgentCount += int32_t(count);
    }
    // Replaces the placeholder 0 of the callers. Numbers only grow until the table is cleared, so
    // names stays sorted by first, as the search in channelName needs.
    names.first = number;
    t.names.push_back(std::move(names));
    return number;
}

} // namespace

int32_t addChannel(bool urgent, bool broadcast, const std::string& name)
{
    return addRecords(urgent, broadcast, Names{0, name, false, 0}, 1);
}

int32_t addChannelArray(bool urgent, bool broadcast, const std::string& name, int32_t lower, uint32_t count)
{
    return addRecords(urgent, broadcast, Names{0, name, true, lower}, count);
}

void clearChannels()
{
    ChannelTable& t = table();
    t.records.clear();
    t.names.clear();
    t.urgentCount = 0;
}

uint32_t channelCount()
{
    return static_cast<uint32_t>(table().records.size());
}

int32_t urgentChannelCount()
{
    return table().urgentCount;
}

const ChannelInfo& channelInfo(int32_t value)
{
    // |value| through unsigned arithmetic: -INT32_MIN does not fit.
    const uint32_t c = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // Value 0, which stands for no synchronisation, is refused as well.
    VESKAR_ASSERT(c >= 1 && c <= channelCount());
    return table().records[c - 1];
}

std::string channelName(int32_t value)
{
    const int32_t number = channelInfo(value).number;
    const std::vector<Names>& names = table().names;
    // The last declaration that starts at or before the number.
    auto after = std::upper_bound(names.begin(), names.end(), number,
                                  [](int32_t n, const Names& entry) { return n < entry.first; });
    VESKAR_ASSERT(after != names.begin());
    // Say declarations start at 1, 2 and 5, and the number is 4: the search stops at the one
    // starting at 5, so the one starting at 2 owns it. With lower bound 0 its element is 0 + (4 -
    // 2) = 2.
    const Names& entry = *(after - 1);
    if (!entry.indexed) {
        return entry.name;
    }
    // The element number in 64 bits: lower + k may pass INT32_MAX.
    std::string name = entry.name + "[" + std::to_string(int64_t(entry.lower) + (number - entry.first)) + "]";
    // Only element names are cut; a plain name has been returned above in full.
    if (name.size() > 254) {
        name.resize(254);
    }
    return name;
}

void printChannels(std::ostream& os)
{
    const std::vector<ChannelInfo>& records = table().records;
    os << "Number of channels: " << records.size() << "\n";
    for (size_t i = 0; i < records.size(); ++i) {
        // The last column is the position from 0, one below the channel number.
        os << "  " << channelName(records[i].number) << " (" << (records[i].urgent ? "true" : "false")
           << ", " << i << ")\n";
    }
}
