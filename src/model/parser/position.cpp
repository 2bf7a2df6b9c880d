#include "model/parser/parser.h"
#include "model/parser/state.h"

namespace {

// The running position over every text the process scans; never reset, so
// that spans of different texts never meet.  Wraps after 2^32 characters.
struct Tracker {
    uint32_t position = 0;
    uint32_t offset = 0; // characters since the start of the current text
    uint32_t line = 1;
    std::string path;
};

Tracker tracker;

} // namespace

void ScanPosition::startFragment(NARV::ParserBuilder* builder, const std::string& path)
{
    tracker.line = 1;
    tracker.offset = 0;
    tracker.position += 1;
    tracker.path = path;
    builder->addPosition(tracker.position, tracker.offset, tracker.line, tracker.path);
}

uint32_t ScanPosition::advance(NARV::ParserBuilder* builder, uint32_t n)
{
    uint32_t old = tracker.position;
    builder->setPosition(old, old + n);
    tracker.position += n;
    tracker.offset += n;
    return old;
}

void ScanPosition::addLines(NARV::ParserBuilder* builder, uint32_t n)
{
    tracker.line += n;
    builder->addPosition(tracker.position, tracker.offset, tracker.line, tracker.path);
}

uint32_t ScanPosition::getPosition()
{
    return tracker.position;
}

namespace narvparse {

void accountToken(NARV::ParserBuilder* builder, uint32_t n, uint32_t& start, uint32_t& end)
{
    start = ScanPosition::advance(builder, n);
    end = start + n;
}

} // namespace narvparse
