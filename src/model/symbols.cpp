#include "model/symbols.h"

#include <limits>
#include <algorithm>
#include <functional>
#include <vector>

#include "base/assert.h"
#include "model/counted.h"
#include "model/exceptions.h"

namespace NARV {

// ---------------------------------------------------------------- range_t

range_t::range_t()
    : lower(std::numeric_limits<int32_t>::max()), upper(std::numeric_limits<int32_t>::min()) {}

range_t::range_t(int32_t value) : lower(value), upper(value) {}

range_t::range_t(int32_t lower, int32_t upper) : lower(lower), upper(upper) {}

range_t range_t::intersect(const range_t& r) const
{
    return range_t(lower > r.lower ? lower : r.lower, upper < r.upper ? upper : r.upper);
}

range_t range_t::join(const range_t& r) const
{
    return range_t(lower < r.lower ? lower : r.lower, upper > r.upper ? upper : r.upper);
}

uint32_t range_t::size() const
{
    if (upper < lower) {
        return 0;
    }
    return static_cast<uint32_t>(upper) - static_cast<uint32_t>(lower) + 1u;
}

// ---------------------------------------------------------------- nodes

struct symbol_t::symbol_data {
    int32_t count;
    uint64_t sequence;           // creation order, from 1
    frame_t::frame_data* frame;  // not counted
    type_t type;
    void* user;                  // owner's record, never freed here
    std::string name;
};

struct frame_t::frame_data {
    int32_t count;
    bool hasParent;
    frame_data* parent;          // not counted
    std::vector<symbol_t> symbols;
    // The position of the last symbol of each name, by name: an open
    // hash table of positions in symbols (-1 free), a power of two in size
    // and at most half full.  Large frames (a template's locations) need
    // hashing; the names stay in the symbols, so an entry costs 4 bytes.
    std::vector<int32_t> slots;
    uint32_t names = 0;

    const std::string& nameAt(int32_t position) const { return symbols[static_cast<size_t>(position)].data->name; }
    // The slot that holds the name, or the free slot where it would go.
    size_t slotOf(const std::string& name) const;
    void index(int32_t position);
    int32_t find(const std::string& name) const;
    void clearIndex();
};

size_t frame_t::frame_data::slotOf(const std::string& name) const
{
    const size_t mask = slots.size() - 1;
    size_t slot = std::hash<std::string>()(name) & mask;
    while (slots[slot] != -1 && nameAt(slots[slot]) != name) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

void frame_t::frame_data::index(int32_t position)
{
    if (2 * (names + 1) > slots.size()) {
        std::vector<int32_t> old(std::max<size_t>(16, 2 * slots.size()), -1);
        old.swap(slots);
        for (int32_t entry : old) {
            if (entry != -1) {
                slots[slotOf(nameAt(entry))] = entry;
            }
        }
    }
    int32_t& slot = slots[slotOf(nameAt(position))];
    if (slot == -1) {
        ++names;
    }
    slot = position;
}

int32_t frame_t::frame_data::find(const std::string& name) const
{
    return slots.empty() ? -1 : slots[slotOf(name)];
}

void frame_t::frame_data::clearIndex()
{
    slots.clear();
    names = 0;
}

// ---------------------------------------------------------------- symbol_t

symbol_t::symbol_t(const symbol_t& other) : data(other.data)
{
    counted::share(data);
}

symbol_t& symbol_t::operator=(const symbol_t& other)
{
    counted::assign(data, other.data);
    return *this;
}

symbol_t::~symbol_t()
{
    counted::drop(data);
}

bool symbol_t::operator<(const symbol_t& other) const
{
    // Creation order, never addresses: maps and sets of symbols are walked
    // to make answers and messages, which must not depend on the heap.
    uint64_t mine = data == nullptr ? 0 : data->sequence;
    uint64_t theirs = other.data == nullptr ? 0 : other.data->sequence;
    return mine < theirs;
}

size_t symbol_t::hash() const
{
    return data == nullptr ? 0 : static_cast<size_t>(data->sequence);
}

frame_t symbol_t::getFrame() const
{
    VESKAR_ASSERT(data != nullptr);
    counted::share(data->frame);
    return frame_t(data->frame);
}

type_t symbol_t::getType() const
{
    VESKAR_ASSERT(data != nullptr);
    return data->type;
}

void symbol_t::setType(const type_t& type)
{
    VESKAR_ASSERT(data != nullptr);
    data->type = type;
}

void* symbol_t::getData() const
{
    VESKAR_ASSERT(data != nullptr);
    return data->user;
}

void symbol_t::setData(void* value)
{
    VESKAR_ASSERT(data != nullptr);
    data->user = value;
}

std::string symbol_t::getName() const
{
    VESKAR_ASSERT(data != nullptr);
    return data->name;
}

// ---------------------------------------------------------------- frame_t

// Takes over a count already held on the node.
frame_t::frame_t(frame_data* node) : data(node) {}

frame_t::frame_t(const frame_t& other) : data(other.data)
{
    counted::share(data);
}

frame_t& frame_t::operator=(const frame_t& other)
{
    counted::assign(data, other.data);
    return *this;
}

frame_t::~frame_t()
{
    counted::drop(data);
}

frame_t frame_t::createFrame()
{
    frame_data* node = new frame_data();
    node->count = 1;
    node->hasParent = false;
    node->parent = nullptr;
    return frame_t(node);
}

frame_t frame_t::createFrame(const frame_t& parent)
{
    frame_data* node = new frame_data();
    node->count = 1;
    node->hasParent = true;
    node->parent = parent.data;
    return frame_t(node);
}

uint32_t frame_t::getSize() const
{
    return data == nullptr ? 0 : static_cast<uint32_t>(data->symbols.size());
}

symbol_t frame_t::getSymbol(uint32_t index) const
{
    VESKAR_ASSERT(data != nullptr && index < data->symbols.size());
    return data->symbols[index];
}

bool frame_t::hasParent() const
{
    return data->hasParent;
}

frame_t frame_t::getParent() const
{
    if (!data->hasParent) {
        throw NoParentException();
    }
    counted::share(data->parent);
    return frame_t(data->parent);
}

symbol_t frame_t::addSymbol(const std::string& name, const type_t& type, void* userData)
{
    // One engine thread: a plain counter; 64 bits never wrap.
    static uint64_t created = 0;
    symbol_t::symbol_data* node = new symbol_t::symbol_data();
    node->count = 1;
    node->sequence = ++created;
    node->frame = data;
    node->type = type;
    node->user = userData;
    node->name = name;
    symbol_t symbol(node);
    add(symbol);
    return symbol;
}

void frame_t::add(const symbol_t& symbol)
{
    data->symbols.push_back(symbol);
    if (!symbol.data->name.empty()) {
        data->index(static_cast<int32_t>(data->symbols.size() - 1));
    }
}

void frame_t::add(const frame_t& frame)
{
    // Read the size once: adding a frame to itself must not run for ever.
    uint32_t n = frame.getSize();
    for (uint32_t i = 0; i < n; ++i) {
        add(frame.data->symbols[i]);
    }
}

void frame_t::moveTo(const frame_t& target)
{
    if (target.data == data) {
        return;
    }
    frame_t into(target);
    for (symbol_t& symbol : data->symbols) {
        into.add(symbol);
        symbol.data->frame = target.data;
    }
    data->symbols.clear();
    data->clearIndex();
}

int32_t frame_t::getIndexOf(const std::string& name) const
{
    return data->find(name);
}

bool frame_t::resolve(const std::string& name, symbol_t& answer) const
{
    for (const frame_data* f = data; f != nullptr; f = f->hasParent ? f->parent : nullptr) {
        const int32_t position = f->find(name);
        if (position != -1) {
            answer = f->symbols[static_cast<size_t>(position)];
            return true;
        }
    }
    return false;
}

} // namespace NARV
