/*
 * Builds the layout tree from the model's declarations and answers look-ups in it. collect picks a
 * shape by type and calls itself for the parts; for a function it hands the body to the new node,
 * which as a statement visitor calls collect again for each block and iteration variable. The
 * caller then binds the model symbol to the returned node, and only bound nodes can be found by
 * find. Offsets are kept relative to the parent, so moving a node moves its whole subtree, and a
 * parent should be placed before its children.
 */
#include "compiler/symbol.h"

#include <iostream>

#include "base/assert.h"

#include "model/declarations.h"
#include "model/system.h"

using NARV::type_t;

Symbol::Symbol()
    : hasValue(false), parameter(false), reference(false), lower(0), upper(0), frameStart(0), size(0), id(0),
      offset(0), data(nullptr), parent(nullptr), children(0)
{
}

Symbol::~Symbol()
{
    removeChildrenAfter(nullptr);
}

// Children are released one after the other rather than through the chain
// of next links, so that a frame of many declarations does not recurse as
// deep as it is long.
void Symbol::removeChildrenAfter(Symbol* child)
{
    base::Ref<Symbol> removed = std::move(child != nullptr ? child->next : first);
    // The last child is held by two links, so this one has to let go as well or that child would
    // outlive its removal.
    last.reset(child);
    while (removed) {
        // The next link is emptied before the node is released, so its destructor finds no sibling
        // to release in turn.
        base::Ref<Symbol> following = std::move(removed->next);
        removed = std::move(following);
    }
}

Symbol* Symbol::addChild(const std::string& childName, const type_t& childType)
{
    Symbol* child = new Symbol();
    child->name = childName;
    child->type = childType;
    child->parent = this;
    if (last) {
        // The old last child must be linked to the new one before last moves on; otherwise the new
        // node would become its own sibling.
        last->next.reset(child);
    } else {
        first.reset(child);
    }
    last.reset(child);
    ++children;
    return child;
}

Symbol* Symbol::collect(const std::string& childName, const type_t& childType, void* childData)
{
    Symbol* entry = nullptr;
    // References are tested first, so that a reference to an int or an array gets a node of its
    // own, with the referent below it, instead of being laid out as the referent.
    if (childType.is(NARV::REF)) {
        entry = addChild(childName, childType);
        entry->reference = true;
        // The referent gets no data and therefore no initialiser. All reference prefixes are gone
        // from its type, so a const reference to an int leaves a const int here.
        entry->collect(childName, stripReference(childType), nullptr);
    } else if (childType.is(NARV::INT) || childType.is(NARV::BOOL) || childType.is(NARV::CLOCK) ||
               childType.is(NARV::CHANNEL) || childType.is(NARV::LOCATION) || childType.is(NARV::SCALAR) ||
               childType.is(NARV::COST)) {
        entry = addChild(childName, childType);
    } else if (childType.is(NARV::ARRAY)) {
        entry = addChild(childName, childType);
        // The data is passed down, so for an array of int both the array node and its element node
        // carry the array's initialiser.
        entry->collect("", childType.getSub(), childData);
    } else if (childType.is(NARV::STRUCT)) {
        entry = addChild(childName, childType);
        for (uint32_t i = 0; i < childType.size(); ++i) {
            Symbol* field = entry->collect(childType.getLabel(i), childType.getSub(i), nullptr);
            if (field != nullptr) {
                // The id is the field's position in the record, so it stays right even when an
                // earlier field yields no entry.
                field->id = i;
            }
        }
    } else if (childType.is(NARV::PROCESS) || childType.is(NARV::PROCESS_SET)) {
        entry = addChild(childName, childType);
        auto* instance = static_cast<NARV::instance_t*>(childData);
        // One more level per unbound parameter; the innermost receives the
        // parameters and locals.
        Symbol* innermost = entry;
        // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): a process entry always has its instance
        for (int32_t k = 0; k < instance->freeParameterCount; ++k) {
            innermost = innermost->addChild(childName, childType);
            innermost->data = childData;
        }
        NARV::frame_t parameters = instance->parameters;
        NARV::template_t* base = instance->baseTemplate;
        // A member access names its member by the position in the
        // template's frame, whose parameters are the last ones of the
        // instance's list; the parameters that partial instances put before
        // them are no members and get an id no position matches.
        const uint32_t own = base->parameters.getSize();
        const uint32_t templateFirst = parameters.getSize() >= own ? parameters.getSize() - own : 0;
        for (uint32_t i = 0; i < parameters.getSize(); ++i) {
            NARV::symbol_t s = parameters.getSymbol(i);
            Symbol* child = innermost->collect(s.getName(), s.getType(), s.getData());
            if (child != nullptr) {
                // With three parameters in the instance's list and two in the template,
                // templateFirst is 1: the first parameter gets UINT32_MAX, the other two get 0 and
                // 1.
                child->id = i >= templateFirst ? i - templateFirst : UINT32_MAX;
                innermost->bind(child, s);
                child->parameter = true;
                child->hasValue = true;
                // The bound argument replaces whatever value collect took from the parameter's own
                // data.
                child->value = instance->arguments[s];
            }
        }
        NARV::frame_t declarations = base->declarations.frame;
        // The template's frame begins with its parameters, which were collected above from the
        // instance's list, so the locals start after them. Their ids continue the same numbering:
        // with two parameters the first local has id 2.
        for (uint32_t i = base->parameters.getSize(); i < declarations.getSize(); ++i) {
            NARV::symbol_t s = declarations.getSymbol(i);
            Symbol* child = innermost->collect(s.getName(), s.getType(), s.getData());
            if (child != nullptr) {
                child->id = i;
                innermost->bind(child, s);
            }
        }
    } else if (childType.is(NARV::FUNCTION)) {
        entry = addChild(childName, childType);
        // With the sub-entries of its type, so that a record or array
        // result has the layout the call sites' temporaries take.
        NARV::type_t result = childType.strip().getChild(0);
        // collect also answers null for void, but has already added a node then, so only the
        // remaining types need one here. Either way "return value" becomes the function's first
        // child, ahead of what the body adds.
        if (entry->collect("return value", result, nullptr) == nullptr && !result.is(NARV::VOID)) {
            entry->addChild("return value", result);
        }
        auto* function = static_cast<NARV::function_t*>(childData);
        // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): a function entry always has its record
        function->body->accept(entry);
    } else if (childType.is(NARV::VOID)) {
        // The void node is added but not returned, so the caller neither binds it nor gives it an
        // id.
        addChild(childName, childType);
        return nullptr;
    } else {
        return nullptr;
    }
    entry->data = childData;
    // holdsIntegers also guards the cast: the data of a process or a function is not a variable_t,
    // and for those types it answers false.
    if (childData != nullptr && holdsIntegers(childType)) {
        entry->hasValue = true;
        entry->value = static_cast<NARV::variable_t*>(childData)->initialiser;
    }
    return entry;
}

void Symbol::addFrame(const NARV::frame_t& frame)
{
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        NARV::symbol_t s = frame.getSymbol(i);
        Symbol* child = collect(s.getName(), s.getType(), s.getData());
        if (child != nullptr) {
            child->id = i;
            bind(child, s);
        }
    }
}

int32_t Symbol::visitBlockStatement(NARV::BlockStatement* statement)
{
    // The block's own names are added before its statements are walked, so they precede those of
    // nested blocks. All of them become direct children of the same node; equal names do not clash
    // because find compares symbols.
    addFrame(statement->getFrame());
    return AbstractStatementVisitor::visitBlockStatement(statement);
}

int32_t Symbol::visitIterationStatement(NARV::IterationStatement* statement)
{
    // No data is passed, so the variable has no initialiser; the code of the iteration stores the
    // lower bound itself.
    Symbol* entry = collect(statement->symbol.getName(), statement->symbol.getType(), nullptr);
    if (entry != nullptr) {
        bind(entry, statement->symbol);
    }
    return statement->stat->accept(this);
}

namespace {

// Up to this many children a walk is as quick as a probe and costs no
// memory.
const uint32_t INDEX_FROM = 16;

} // namespace

void Symbol::bind(Symbol* child, const NARV::symbol_t& s)
{
    VESKAR_ASSERT(child->parent == this && child->symbol.empty());
    child->symbol = s;
    // Once the index exists, findChild trusts it alone, so a child bound later must enter it here.
    // emplace keeps an existing entry, so the first child of a symbol wins, just as in the list
    // walk.
    if (index && !s.empty()) {
        index->emplace(s, child);
    }
}

Symbol* Symbol::findChild(const NARV::symbol_t& s)
{
    // Built at the first look-up on a node with at least 17 children. Children without a symbol
    // are left out and join through bind if they get one later.
    if (!index && children > INDEX_FROM) {
        index.reset(new ChildIndex());
        index->reserve(children);
        for (Symbol* child = first.get(); child != nullptr; child = child->next.get()) {
            if (!child->symbol.empty()) {
                index->emplace(child->symbol, child);
            }
        }
    }
    if (index) {
        ChildIndex::const_iterator found = index->find(s);
        return found != index->end() ? found->second : nullptr;
    }
    for (Symbol* child = first.get(); child != nullptr; child = child->next.get()) {
        if (child->symbol == s) {
            return child;
        }
    }
    return nullptr;
}

Symbol* Symbol::find(const NARV::symbol_t& s)
{
    // Nodes made for parts of a name (elements, referents, "return value",
    // process levels) carry no symbol; no symbol finds none of them.
    if (s.empty()) {
        return nullptr;
    }
    for (Symbol* scope = this; scope != nullptr; scope = scope->parent) {
        if (Symbol* child = scope->findChild(s)) {
            return child;
        }
    }
    return nullptr;
}

// A node has id 0 from its constructor until its maker sets another, and the first match in list
// order is taken.
Symbol* Symbol::findById(uint32_t wanted)
{
    for (Symbol* child = first.get(); child != nullptr; child = child->next.get()) {
        if (child->id == wanted) {
            return child;
        }
    }
    return nullptr;
}

uint32_t Symbol::getOffset() const
{
    uint32_t absolute = 0;
    // A field at 2 in a record at 4 in a process at 10 has the absolute offset 16.
    for (const Symbol* node = this; node != nullptr; node = node->parent) {
        absolute += node->offset;
    }
    return absolute;
}

void Symbol::setOffset(uint32_t absolute)
{
    // The inverse of getOffset, so the parent must already have its final place. An absolute
    // offset below the parent's wraps around in unsigned arithmetic, and the sum in getOffset
    // wraps back to it.
    offset = parent != nullptr ? absolute - parent->getOffset() : absolute;
}

void Symbol::print(const std::string& indent) const
{
    print(indent, std::cout);
}

void Symbol::print(const std::string& indent, std::ostream& out) const
{
    // The offset printed is the stored one, relative to the parent, not the absolute layout index.
    out << indent << "name: '" << name << "', array: " << lower << " to " << upper << ", size: " << size
        << ", offset: " << offset << ", ref: " << (reference ? 1 : 0) << ", type: " << type.toString() << '\n';
    std::string inner = indent + "    ";
    for (Symbol* child = first.get(); child != nullptr; child = child->next.get()) {
        child->print(inner, out);
    }
}

type_t stripReference(const type_t& type)
{
    if (type.getKind() == NARV::REF) {
        return stripReference(type.getChild(0));
    }
    if (type.isPrefix()) {
        // Other prefixes are rebuilt around the stripped child with their kind and position. The
        // descent ends at the first type that is no prefix, so references inside a record or array
        // stay.
        return type_t::createPrefix(stripReference(type.getChild(0)), type.getKind(), type.getPosition());
    }
    return type;
}

bool holdsIntegers(const type_t& type)
{
    if (type.unknown()) {
        return false;
    }
    switch (type.getKind()) {
    case NARV::INT:
    case NARV::BOOL:
        return true;
    case NARV::STRUCT:
        // One integer field is enough: a record of a clock and an int counts.
        for (uint32_t i = 0; i < type.getChildCount(); ++i) {
            if (holdsIntegers(type.getChild(i))) {
                return true;
            }
        }
        return false;
    case NARV::PROCESS:
    case NARV::PROCESS_SET:
    case NARV::INSTANCE:
    case NARV::FUNCTION:
        return false;
    default:
        // Wrappers such as const are judged by their first child, and a type without children that
        // is neither int nor bool holds none.
        return type.getChildCount() > 0 && holdsIntegers(type.getChild(0));
    }
}
