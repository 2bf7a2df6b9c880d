// What evaluating an expression may read or write.
#include "base/small_vector.h"
#include "model/declarations.h"
#include "model/expression.h"
#include "model/expression_node.h"

#include <set>
#include <vector>

namespace NARV {

namespace {

// The record of the function that a call designates, or null when the call
// goes through a symbol without one.
const function_t* calledFunction(const expression_t& call, type_t& type)
{
    if (call.getSize() == 0) {
        return nullptr;
    }
    symbol_t s = call[0].getSymbol();
    if (s == symbol_t()) {
        return nullptr;
    }
    type = s.getType();
    if (!type.is(FUNCTION) || s.getData() == nullptr) {
        return nullptr;
    }
    return static_cast<const function_t*>(s.getData());
}

// The record of a function that a body's reads name, or null.
const function_t* functionNamed(const symbol_t& s)
{
    if (s.empty() || s.getData() == nullptr || !s.getType().is(FUNCTION)) {
        return nullptr;
    }
    return static_cast<const function_t*>(s.getData());
}

// Visits the record of the called function and of every function reached
// from it through the names of called functions in the reads, each once.
template <class Visit>
void forEachReached(const function_t* called, Visit visit)
{
    std::vector<const function_t*> work{called};
    std::set<const function_t*> seen{called};
    while (!work.empty()) {
        const function_t* f = work.back();
        work.pop_back();
        visit(*f);
        for (const symbol_t& s : f->depends) {
            const function_t* next = functionNamed(s);
            if (next != nullptr && seen.insert(next).second) {
                work.push_back(next);
            }
        }
    }
}

// The reads of an expression; calls are followed when asked.  The node's
// own contribution comes first, then the walk goes down operand 0 in a
// loop, recursing only on the other operands: the result is a set, so the
// order does not matter, and left-deep chains stay shallow.
void collectReads(const expression_t& expr, std::set<symbol_t>& symbols, bool follow)
{
    for (expression_t e = expr; !e.empty();) {
        if (e.getKind() == IDENTIFIER) {
            symbols.insert(e.getSymbol());
        } else if (e.getKind() == CALL && follow) {
            type_t type;
            if (const function_t* f = calledFunction(e, type)) {
                forEachReached(f, [&symbols](const function_t& g) {
                    symbols.insert(g.depends.begin(), g.depends.end());
                });
            }
        }
        uint32_t n = e.getSize();
        for (uint32_t i = 1; i < n; ++i) {
            collectReads(e[i], symbols, follow);
        }
        if (n == 0) {
            break;
        }
        e = e[0];
    }
}

// What the top node writes itself: target(e) for each operand whose target
// symbols it writes (an assignment's left side, the arguments a call passes
// to non-constant reference parameters), called(f) for the function a call
// reaches.  Stops as soon as either answers true, and answers whether one
// did.
template <typename Target, typename Called>
bool anyNodeWrite(const expression_t& expr, Target target, Called called)
{
    if (expr.empty()) {
        return false;
    }
    const Kind kind = expr.getKind();
    if (isAssignment(kind) || (kind >= POST_INCREMENT && kind <= PRE_DECREMENT)) {
        return target(expr[0]);
    }
    if (kind == CALL) {
        type_t type;
        if (const function_t* f = calledFunction(expr, type)) {
            if (called(*f)) {
                return true;
            }
            for (uint32_t i = 1; i < type.getChildCount() && i < expr.getSize(); ++i) {
                type_t parameter = type.getChild(i);
                if (parameter.is(REF) && !parameter.isConstant() && target(expr[i])) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Adds what the top node writes itself, and the called functions' changes
// when calls are followed.
void collectNodeWrites(const expression_t& expr, std::set<symbol_t>& symbols, bool follow)
{
    anyNodeWrite(
        expr,
        [&symbols](const expression_t& e) {
            e.collectTargetSymbols(symbols);
            return false;
        },
        [&symbols, follow](const function_t& f) {
            if (follow) {
                forEachReached(&f, [&symbols](const function_t& g) {
                    symbols.insert(g.changes.begin(), g.changes.end());
                });
            }
            return false;
        });
}

void collectWrites(const expression_t& expr, std::set<symbol_t>& symbols, bool follow)
{
    for (expression_t e = expr; !e.empty();) {
        collectNodeWrites(e, symbols, follow);
        uint32_t n = e.getSize();
        for (uint32_t i = 1; i < n; ++i) {
            collectWrites(e[i], symbols, follow);
        }
        if (n == 0) {
            break;
        }
        e = e[0];
    }
}

} // namespace

void expression_t::collectPossibleReads(std::set<symbol_t>& symbols) const
{
    collectReads(*this, symbols, true);
}

void expression_t::collectDirectReads(std::set<symbol_t>& symbols) const
{
    collectReads(*this, symbols, false);
}

void expression_t::collectOwnWrites(std::set<symbol_t>& symbols) const
{
    collectNodeWrites(*this, symbols, true);
}

bool expression_t::hasOwnWrites() const
{
    return anyNodeWrite(
        *this, [](const expression_t& e) { return e.hasTargetSymbol(); },
        [](const function_t& f) { return !f.changes.empty() || f.callsChange; });
}

void expression_t::collectPossibleWrites(std::set<symbol_t>& symbols) const
{
    collectWrites(*this, symbols, true);
}

void expression_t::collectDirectWrites(std::set<symbol_t>& symbols) const
{
    collectWrites(*this, symbols, false);
}

bool expression_t::changesVariable() const
{
    // The nodes one by one, down operand 0 in a loop as the collectors go.
    ::base::SmallVector<expression_t, 8> work;
    work.push_back(*this);
    while (!work.empty()) {
        expression_t e = work.back();
        work.pop_back();
        while (!e.empty()) {
            if (e.hasOwnWrites()) {
                return true;
            }
            uint32_t n = e.getSize();
            for (uint32_t i = 1; i < n; ++i) {
                work.push_back(e[i]);
            }
            if (n == 0) {
                break;
            }
            e = e[0];
        }
    }
    return false;
}

bool expression_t::dependsOnAnyOf(const std::set<symbol_t>& symbols) const
{
    std::set<symbol_t> reads;
    collectPossibleReads(reads);
    return meetsAny(reads, symbols);
}

bool expression_t::changesAnyOf(const std::set<symbol_t>& symbols) const
{
    std::set<symbol_t> writes;
    collectPossibleWrites(writes);
    return meetsAny(writes, symbols);
}

} // namespace NARV
