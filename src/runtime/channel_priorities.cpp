// Channel priorities of a System: index 0 stands for the default, index c
// for channel c; bit (x, y) set means x is strictly above y.
#include "runtime/system.h"

#include <boost/format.hpp>

#include "base/assert.h"

void System::initChannelPriorities(uint32_t n)
{
    hasChannelPriorities = true;
    priorityCount = n;
    // Rounds up to whole words, one row per index: 33 indices need (33 + 31) / 32 = 2 words a row,
    // 66 in all. The assign below also clears bits left by an earlier call.
    priorityRowWords = (n + 31) / 32;
    channelPriorities.assign(size_t(n) * priorityRowWords, 0u);
}

void System::setPriorityBit(uint32_t x, uint32_t y, bool on)
{
    VESKAR_ASSERT(x < priorityCount && y < priorityCount);
    // With two words a row, x = 2 and y = 37 select word 2 * 2 + 1 = 5 and bit 5 in it.
    uint32_t& word = channelPriorities[size_t(x) * priorityRowWords + y / 32];
    if (on) {
        word |= 1u << (y % 32);
    } else {
        word &= ~(1u << (y % 32));
    }
}

void System::setChannelPriorities(const std::vector<int32_t>& higher,
                                  const std::vector<int32_t>& lower)
{
    for (int32_t x : higher) {
        for (int32_t y : lower) {
            setPriorityBit(uint32_t(x), uint32_t(y), true);
        }
    }
}

void System::completeChannelPriorities(const std::vector<bool>& mentioned)
{
    VESKAR_ASSERT(mentioned.size() >= priorityCount);
    for (uint32_t i = 1; i < priorityCount; ++i) {
        if (!mentioned[i]) {
            continue;
        }
        // An unmentioned channel ranks as the default does, so each mentioned channel gets towards
        // it the relation it has to index 0. If 3 is above the default and 5 is unmentioned, 3
        // ends up above 5.
        const bool defaultAbove = priorityBit(0, i);
        const bool defaultBelow = priorityBit(i, 0);
        for (uint32_t j = 1; j < priorityCount; ++j) {
            if (!mentioned[j]) {
                setPriorityBit(i, j, defaultBelow);
                setPriorityBit(j, i, defaultAbove);
            }
        }
    }
}

bool System::checkChannelPriorities(std::string& message)
{
    // k has to be the outermost loop: rows then already hold the paths through smaller indices.
    // The OR carries over 32 columns at a time.
    const uint32_t n = priorityCount;
    // Transitive closure: every row that reaches k takes k's row.
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t* rowK = &channelPriorities[size_t(k) * priorityRowWords];
        for (uint32_t i = 0; i < n; ++i) {
            if (priorityBit(i, k)) {
                uint32_t* rowI = &channelPriorities[size_t(i) * priorityRowWords];
                for (uint32_t w = 0; w < priorityRowWords; ++w) {
                    rowI[w] |= rowK[w];
                }
            }
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            if (priorityBit(i, j) && priorityBit(j, i)) {
                message = (boost::format("$Inconsistent_priorities_for_channels %1% $and %2%") %
                           i % j).str();
                return false;
            }
        }
    }
    // Levels name groups, not ranks. Pass i takes i - 1 as pivot and moves the later members of
    // its group that are related to it into the new group i.
    std::vector<uint32_t> level(n, 0);
    for (uint32_t i = 1; i < n; ++i) {
        for (uint32_t j = i; j < n; ++j) {
            if (level[j] == level[i - 1] && (priorityBit(i - 1, j) || priorityBit(j, i - 1))) {
                level[j] = i;
            }
        }
    }
    // The order counts as total when members of different groups are always related. With three
    // indices and only 1 above 0, the levels are 0, 1, 0; 1 and 2 are unrelated, so the flag stays
    // unset.
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            if (level[i] != level[j] && !priorityBit(i, j) && !priorityBit(j, i)) {
                return true;
            }
        }
    }
    priorityOrderTotal = true;
    return true;
}
