/*
 * Sorts what the compiler creates under the scalarset elements that index it. Three parallel
 * stacks drive this: open dimensions, their per-index records and the current indices, where
 * position i in each belongs to the same nesting level. The adders write into the records of the
 * open levels, and leaveArray moves the innermost level's records into the lasting entry. Calls
 * must therefore nest strictly, with each pushIndex undone before its dimension is closed.
 */
#include "compiler/scalarset_info.h"

#include <algorithm>

#include "compiler/compiler.h"

ScalarsetInfo::ScalarsetInfo(Compiler* compiler) : compiler(compiler) {}

// Entries live in a list, so the pointers returned here and kept in dimensions stay valid while
// later scalarsets are appended.
ScalarsetEntry* ScalarsetInfo::findScalarset(const NARV::type_t& type)
{
    for (ScalarsetEntry& entry : entries) {
        if (sameScalarsetType(entry.type, type)) {
            return &entry;
        }
    }
    std::pair<NARV::expression_t, NARV::expression_t> range = type.getRange();
    // The subtraction is done in 64 bits so that wide bounds do not overflow it. Bounds 0 and 3
    // give 4 elements; an upper bound below the lower one gives 0 after the clamp.
    int64_t size = int64_t(compiler->evaluate(range.second)) - compiler->evaluate(range.first) + 1;
    entries.emplace_back();
    ScalarsetEntry& entry = entries.back();
    entry.size = static_cast<int32_t>(std::max<int64_t>(0, size));
    entry.type = type;
    for (int32_t i = 0; i < entry.size; ++i) {
        entry.elements.emplace_back(i);
    }
    return &entry;
}

bool ScalarsetInfo::insideScalarset() const
{
    return std::any_of(dimensions.begin(), dimensions.end(),
                       [](const ScalarsetEntry* entry) { return entry != nullptr; });
}

void ScalarsetInfo::enterArray(const NARV::type_t& type)
{
    // A plain dimension still pushes a null, which keeps the three stacks aligned.
    dimensions.push_back(type.is(NARV::SCALAR) ? findScalarset(type) : nullptr);
    elementMaps.emplace_back();
}

void ScalarsetInfo::pushIndex(int32_t index)
{
    indices.push_back(index);
}

void ScalarsetInfo::popIndex()
{
    indices.pop_back();
}

template <class Add>
void ScalarsetInfo::forOpenElements(Add add)
{
    // A dimension that is open but has no index pushed yet is left out: with two dimensions and
    // one index, only the outer one records. At indices [1][2] in two scalarset dimensions, the
    // item goes to record 1 of the outer and record 2 of the inner.
    size_t open = std::min(elementMaps.size(), indices.size());
    for (size_t i = 0; i < open; ++i) {
        // Only a scalarset dimension keeps what its elements index.
        if (dimensions[i] == nullptr) {
            continue;
        }
        std::map<int32_t, ScalarsetElement>& map = elementMaps[i];
        auto found = map.find(indices[i]);
        if (found == map.end()) {
            found = map.emplace(indices[i], ScalarsetElement(indices[i])).first;
        }
        add(found->second);
    }
}

void ScalarsetInfo::leaveArray()
{
    ScalarsetEntry* entry = dimensions.back();
    if (entry != nullptr) {
        for (auto& keyed : elementMaps.back()) {
            // The key is used to subscript elements, so an index outside 0 to size - 1 is dropped
            // with its record.
            if (keyed.first < 0 || keyed.first >= entry->size) {
                continue;
            }
            ScalarsetElement& element = entry->elements[static_cast<size_t>(keyed.first)];
            const ScalarsetElement& record = keyed.second;
            // Appending keeps what earlier arrays over the same scalarset have already
            // contributed.
            element.locations.insert(element.locations.end(), record.locations.begin(), record.locations.end());
            element.clocks.insert(element.clocks.end(), record.clocks.begin(), record.clocks.end());
            element.variables.insert(element.variables.end(), record.variables.begin(), record.variables.end());
            element.metaVariables.insert(element.metaVariables.end(), record.metaVariables.begin(),
                                         record.metaVariables.end());
        }
    }
    dimensions.pop_back();
    elementMaps.pop_back();
}

void ScalarsetInfo::addVariable(const NARV::type_t& type, Variable* variable)
{
    // A variable can count twice in different roles: as a holder of a scalarset value here, and as
    // something indexed by the open elements below.
    if (type.is(NARV::SCALAR)) {
        findScalarset(type)->variables.push_back(variable);
    }
    forOpenElements([variable](ScalarsetElement& element) { element.variables.push_back(variable); });
}

void ScalarsetInfo::addMetaVariable(const NARV::type_t& type, Variable* variable)
{
    if (type.is(NARV::SCALAR)) {
        findScalarset(type)->metaVariables.push_back(variable);
    }
    forOpenElements([variable](ScalarsetElement& element) { element.metaVariables.push_back(variable); });
}

void ScalarsetInfo::addClock(int32_t clock)
{
    forOpenElements([clock](ScalarsetElement& element) { element.clocks.push_back(clock); });
}

void ScalarsetInfo::addLocation(int32_t process)
{
    forOpenElements([process](ScalarsetElement& element) { element.locations.push_back(process); });
}

namespace {

bool isLookedThrough(const NARV::type_t& type)
{
    NARV::Kind kind = type.getKind();
    return kind == NARV::CONSTANT || kind == NARV::REF || kind == NARV::META;
}

} // namespace

bool sameScalarsetType(const NARV::type_t& a, const NARV::type_t& b)
{
    if (isLookedThrough(a)) {
        return sameScalarsetType(a.getChild(0), b);
    }
    if (isLookedThrough(b)) {
        return sameScalarsetType(a, b.getChild(0));
    }
    // Only labels can match, so a scalarset type without a name equals nothing, not even itself,
    // and findScalarset makes a new entry for it at each call.
    return a.getKind() == NARV::LABEL && b.getKind() == NARV::LABEL && a.getChildLabel(0) == b.getChildLabel(0);
}
