// The process-wide channel table.  Channels have no run-time object: a
// channel is its number, counted from 1 in registration order; a
// synchronisation evaluates to +c on the sending side and -c on the
// receiving side, 0 for none.
//
// Preconditions: a value looked up denotes a registered channel
// (1 <= |v| <= channelCount()).
#ifndef VESKAR_RUNTIME_CHANNELS_H
#define VESKAR_RUNTIME_CHANNELS_H

#include <cstdint>
#include <ostream>
#include <string>

// Names are kept once per declaration: an array of channels costs its
// records, not a name per element.
struct ChannelInfo {
    int32_t number;  // 1 + position in the table
    bool urgent;
    bool broadcast;
};

// Appends a record and returns its number.
int32_t addChannel(bool urgent, bool broadcast, const std::string& name);
// Appends `count` records named "name[lower + k]" (cut to 254 characters)
// and returns the first number; count > 0.
int32_t addChannelArray(bool urgent, bool broadcast, const std::string& name, int32_t lower, uint32_t count);
// Empties the table; the next channel is number 1 again.
void clearChannels();
uint32_t channelCount();
// Number of urgent channels; 0 when the model has none.
int32_t urgentChannelCount();
// The record of the channel a synchronisation value (either sign) denotes.
const ChannelInfo& channelInfo(int32_t value);
// The name of the channel a synchronisation value (either sign) denotes.
std::string channelName(int32_t value);
// "Number of channels: n" and one line per record.
void printChannels(std::ostream& os);

#endif
