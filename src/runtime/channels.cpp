#include "runtime/channels.h"

#include <vector>

#include "base/assert.h"

namespace {

struct ChannelTable {
    std::vector<ChannelInfo> records;
    int32_t urgentCount = 0;
};

ChannelTable& table()
{
    static ChannelTable t;
    return t;
}

} // namespace

int32_t addChannel(bool urgent, bool broadcast, const std::string& name)
{
    ChannelTable& t = table();
    const int32_t number = static_cast<int32_t>(t.records.size()) + 1;
    t.records.push_back(ChannelInfo{number, urgent, broadcast, name});
    if (urgent) {
        ++t.urgentCount;
    }
    return number;
}

void clearChannels()
{
    ChannelTable& t = table();
    t.records.clear();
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
    VESKAR_ASSERT(c >= 1 && c <= channelCount());
    return table().records[c - 1];
}

void printChannels(std::ostream& os)
{
    const std::vector<ChannelInfo>& records = table().records;
    os << "Number of channels: " << records.size() << "\n";
    for (size_t i = 0; i < records.size(); ++i) {
        os << "  " << records[i].name << " (" << (records[i].urgent ? "true" : "false") << ", "
           << i << ")\n";
    }
}
