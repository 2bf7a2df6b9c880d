#include "model/positions.h"

#include <iostream>
#include <stdexcept>

namespace NARV {

void Positions::add(uint32_t position, uint32_t offset, uint32_t line, const std::string& path)
{
    if (!elements.empty() && position < elements.back().position) {
        throw std::logic_error("Positions must be monotonically increasing");
    }
    const bool samePath = !pathStarts.empty() && pathText.size() - pathStarts.back() == path.size() &&
                          pathText.compare(pathStarts.back(), path.size(), path) == 0;
    if (!samePath) {
        pathStarts.push_back(static_cast<uint32_t>(pathText.size()));
        pathText += path;
    }
    elements.push_back(mark_t{position, offset, line, static_cast<uint32_t>(pathStarts.size() - 1)});
}

Positions::line_t Positions::expand(const mark_t& mark) const
{
    const uint32_t begin = pathStarts[mark.path];
    const uint32_t end =
        mark.path + 1 < pathStarts.size() ? pathStarts[mark.path + 1] : static_cast<uint32_t>(pathText.size());
    return line_t(mark.position, mark.offset, mark.line, pathText.substr(begin, end - begin));
}

Positions::line_t Positions::find(uint32_t position) const
{
    if (elements.empty()) {
        throw std::logic_error("No positions have been added");
    }
    return find(position, 0, static_cast<uint32_t>(elements.size()));
}

Positions::line_t Positions::find(uint32_t position, uint32_t low, uint32_t high) const
{
    while (low + 1 < high) {
        uint32_t mid = low + (high - low) / 2;
        if (position >= elements[mid].position) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return expand(elements[low]);
}

void Positions::truncate(size_t n)
{
    if (n < elements.size()) {
        elements.resize(n);
        // Paths no kept mark refers to go too.
        const size_t paths = elements.empty() ? 0 : elements.back().path + 1;
        if (paths < pathStarts.size()) {
            pathText.resize(pathStarts[paths]);
            pathStarts.resize(paths);
        }
    }
}

void Positions::dump() const
{
    for (const mark_t& mark : elements) {
        std::cout << mark.position << ' ' << mark.offset << ' ' << mark.line << ' ' << expand(mark).path
                  << std::endl;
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
