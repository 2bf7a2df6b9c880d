/*
 * Keeps line marks in ascending position and finds the one covering a position by binary search,
 * rebuilding its path from stored pieces. add() appends to the marks and, when the path changes,
 * to the paths and their text; truncate() cuts all three back together. Both must leave lastPath
 * equal to the last stored path, since the next add() measures its shared prefix against it.
 */
#include "model/positions.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

namespace NARV {

void Positions::add(uint32_t position, uint32_t offset, uint32_t line, const std::string& path)
{
    // Equal positions are allowed; the search then settles on the mark added last.
    if (!elements.empty() && position < elements.back().position) {
        throw std::logic_error("Positions must be monotonically increasing");
    }
    if (paths.empty() || path != lastPath) {
        size_t shared = 0;
        // Entries 0, 16, 32 and so on are stored whole. Otherwise "/a/t[1]/y" after "/a/t[1]/x"
        // stores shared 8 and the piece "y".
        if (paths.size() % RESTART != 0) {
            const size_t limit = std::min(path.size(), lastPath.size());
            while (shared < limit && path[shared] == lastPath[shared]) {
                ++shared;
            }
        }
        paths.push_back(path_t{static_cast<uint32_t>(pathText.size()), static_cast<uint32_t>(shared)});
        pathText.append(path, shared, std::string::npos);
        lastPath = path;
    }
    elements.push_back(mark_t{position, offset, line, static_cast<uint32_t>(paths.size() - 1)});
}

std::string Positions::pathOf(uint32_t index) const
{
    std::string whole;
    // Rebuilding starts at the nearest whole entry: index 18 reads 16, 17 and 18, each time
    // cutting back to the shared prefix and appending the piece.
    for (uint32_t i = index - index % RESTART; i <= index; ++i) {
        const uint32_t end = i + 1 < paths.size() ? paths[i + 1].start : static_cast<uint32_t>(pathText.size());
        whole.resize(paths[i].shared);
        whole.append(pathText, paths[i].start, end - paths[i].start);
    }
    return whole;
}

Positions::line_t Positions::expand(const mark_t& mark) const
{
    return line_t(mark.position, mark.offset, mark.line, pathOf(mark.path));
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
    // The answer stays in [low, high). With marks at 1, 5 and 9, position 7 moves low to 1, then
    // high to 2, and ends on the mark at 5.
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
        const size_t kept = elements.empty() ? 0 : elements.back().path + 1;
        if (kept < paths.size()) {
            // The text is cut first because paths[kept].start is gone once paths shrinks; pathOf()
            // then needs both already shortened to find where the last piece ends.
            pathText.resize(paths[kept].start);
            paths.resize(kept);
            lastPath = kept == 0 ? std::string() : pathOf(static_cast<uint32_t>(kept - 1));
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
