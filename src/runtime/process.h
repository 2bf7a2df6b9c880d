// A process of the compiled system: its locations (in the System's location
// vector), its edges, and per location the edges leaving and entering it.
// The compiler fills it; prepare() completes it once the whole system is
// assembled: channel classification, loop entries and clock bounds.
//
// Preconditions: before prepare(), every entry of the location list is set,
// the initial location is one of them, and every edge's source and target
// are locations of this process.
#ifndef VESKAR_RUNTIME_PROCESS_H
#define VESKAR_RUNTIME_PROCESS_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "base/object.h"
#include "runtime/edge.h"
#include "runtime/model_element.h"

class Location;
class System;

class Process : public base::Object, public ModelElement {
public:
    enum Colour : uint8_t { WHITE, GREY, BLACK };

    Process(uint32_t locationCount, const std::string& name);

    void setLocation(int32_t number, Location* location);
    void setEdges(const std::vector<base::Ref<Edge>>& edges);
    const std::vector<base::Ref<Edge>>& getEdges() const { return edges; }

    // Once, after the whole system is assembled.
    void prepare(System& system);
    // The depth-first search for loop entries from a location, edges taken
    // in outgoing order; the entries of back edges are marked.  Iterative,
    // so long chains of locations do not exhaust the stack.
    void markLoopEntries(int32_t number, std::vector<Colour>& colours);

    // Its locations, then its edges, then visitProcess.
    void accept(ModelVisitor& visitor) override;
    // The debug listing.
    void print(std::ostream& os) const;

    Location* initialLocation;
    std::vector<Location*> locations;
    std::vector<std::vector<base::Ref<Edge>>> outgoing;
    std::vector<std::vector<base::Ref<Edge>>> incoming;
    std::vector<base::Ref<Edge>> edges;
    int32_t number;
    std::string name;
    std::string templateName;
    // Name and printed argument of each parameter.
    std::vector<std::pair<std::string, std::string>> parameters;
    int32_t priority;

private:
    void classifyChannels(Edge& edge);
    void collectBounds();
    void propagateBounds(System& system);
};

#endif
