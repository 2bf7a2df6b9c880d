#include "model/positions.h"

#include <iostream>
#include <stdexcept>

namespace NARV {

void Positions::add(uint32_t position, uint32_t offset, uint32_t line, const std::string& path)
{
    if (!elements.empty() && position < elements.back().position) {
        throw std::logic_error("Positions must be monotonically increasing");
    }
    elements.emplace_back(position, offset, line, path);
}

const Positions::line_t& Positions::find(uint32_t position) const
{
    if (elements.empty()) {
        throw std::logic_error("No positions have been added");
    }
    return find(position, 0, static_cast<uint32_t>(elements.size()));
}

const Positions::line_t& Positions::find(uint32_t position, uint32_t low, uint32_t high) const
{
    while (low + 1 < high) {
        uint32_t mid = low + (high - low) / 2;
        if (position >= elements[mid].position) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return elements[low];
}

void Positions::truncate(size_t n)
{
    if (n < elements.size()) {
        elements.resize(n);
    }
}

void Positions::dump() const
{
    for (const line_t& mark : elements) {
        std::cout << mark.position << ' ' << mark.offset << ' ' << mark.line << ' ' << mark.path << std::endl;
    }
}

std::ostream& operator<<(std::ostream& out, const error_t& error)
{
    out << error.message;
    if (!error.start.path.empty()) {
        out << " in " << error.start.path;
    }
    // 64-bit: an unrecorded end (-1) gives a negative column, not a wrap.
    int64_t startColumn = int64_t(error.position.start) - int64_t(error.start.position);
    int64_t endColumn = int64_t(error.position.end) - int64_t(error.end.position);
    out << " at line " << error.start.line << " column " << startColumn
        << " to line " << error.end.line << " column " << endColumn;
    return out;
}

} // namespace NARV
