// Maps positions of the parser's running character count back to the line,
// column and XML element of the text fragment that held them.
#ifndef VESKAR_MODEL_POSITIONS_H
#define VESKAR_MODEL_POSITIONS_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "model/kind.h"

namespace NARV {

class Positions {
public:
    // A mark at the first character of a line of a fragment.
    struct line_t {
        uint32_t position;  // the running counter at that character
        uint32_t offset;    // characters of the fragment before it
        uint32_t line;      // 1 for the fragment's first line
        std::string path;   // XML path of the fragment; may be empty

        line_t() : position(0), offset(0), line(0) {}
        line_t(uint32_t position, uint32_t offset, uint32_t line, const std::string& path)
            : position(position), offset(offset), line(line), path(path) {}
    };

    // Throws std::logic_error when the position is below the last mark's.
    void add(uint32_t position, uint32_t offset, uint32_t line, const std::string& path);
    // The last mark at or before the position (the first mark for positions
    // before it).  Throws std::logic_error on an empty table.
    line_t find(uint32_t position) const;
    // The same search on the index range [low, high) of a non-empty table.
    line_t find(uint32_t position, uint32_t low, uint32_t high) const;
    void dump() const;

    size_t size() const { return elements.size(); }
    // Keeps the first n marks.
    void truncate(size_t n);

private:
    // A model has a mark per line of every label: the marks of a fragment
    // share its path, and a path is kept as the part after the prefix it
    // shares with the path before it (most of it: the template, the
    // location or edge), every RESTART-th path whole, so that expanding
    // one reads at most RESTART pieces.
    struct mark_t {
        uint32_t position;
        uint32_t offset;
        uint32_t line;
        uint32_t path;  // index in paths
    };
    struct path_t {
        uint32_t start;   // where its piece begins in pathText; it ends where the next begins
        uint32_t shared;  // characters taken from the path before
    };
    static constexpr uint32_t RESTART = 16;
    line_t expand(const mark_t& mark) const;
    std::string pathOf(uint32_t index) const;

    std::vector<mark_t> elements;
    std::string pathText;  // the pieces of the distinct paths of consecutive marks
    std::vector<path_t> paths;
    std::string lastPath;  // the last of paths, whole
};

// One recorded error or warning with the marks that cover its span.
struct error_t {
    Positions::line_t start;
    Positions::line_t end;
    position_t position;
    std::string message;

    error_t() {}
    error_t(const Positions::line_t& start, const Positions::line_t& end, position_t position,
            const std::string& message)
        : start(start), end(end), position(position), message(message) {}
};

// "<message>[ in <path>] at line L column C to line L column C", columns
// counted from 0.
std::ostream& operator<<(std::ostream& out, const error_t& error);

} // namespace NARV

#endif
