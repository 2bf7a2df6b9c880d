// A location of a process of the compiled system.  Locations are held by
// value in the System's location vector and referred to by address.
#ifndef VESKAR_RUNTIME_LOCATION_H
#define VESKAR_RUNTIME_LOCATION_H

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/model_element.h"

class Location : public ModelElement {
public:
    // So far only what a location variable needs of its location; channel
    // sets, urgent edges, invariant, rates and clock bounds are added with
    // the processes.
    Location(int32_t index, int32_t processNumber, int32_t number, const std::string& name,
             bool committed, bool urgent)
        : index(index), number(number), committed(committed), urgent(urgent), name(name),
          processNumber(processNumber)
    {
    }

    void accept(ModelVisitor& visitor) override { visitor.visitLocation(*this); }

    // Position in the System's location vector.
    int32_t index;
    // Number within the process.
    int32_t number;
    bool committed;
    bool urgent;
    std::string name;
    int32_t processNumber;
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
