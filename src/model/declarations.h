// Declaration blocks: the variables, functions and progress measures that
// one scope declares.
#ifndef VESKAR_MODEL_DECLARATIONS_H
#define VESKAR_MODEL_DECLARATIONS_H

#include <list>
#include <set>
#include <string>

#include "model/expression.h"

namespace NARV {

class BlockStatement;

// A variable or constant; its symbol's data points at this record.
struct variable_t {
    symbol_t symbol;
    expression_t initialiser;  // empty when the declaration has none
};

// A user function; its symbol's data points at this record.  The record
// owns its body.  Records live in lists and are never copied: the body has
// one owner.
//
// The sets hold what the body itself may change and read outside the
// function; a call in the body adds the called function's name to the
// reads, not the callee's sets, so that a chain of calls costs memory in
// proportion to the bodies.  The expressions' collectors follow the names
// of called functions into their records.
struct function_t {
    symbol_t symbol;
    std::set<symbol_t> changes;   // what the body itself may change
    std::set<symbol_t> depends;   // what the body itself may read
    // Some function the body calls, directly or further on, may change
    // something: with changes, whether a call may change anything.
    bool callsChange;
    std::list<variable_t> variables;
    BlockStatement* body;

    function_t() : callsChange(false), body(nullptr) {}
    function_t(const function_t&) = delete;
    function_t& operator=(const function_t&) = delete;
    ~function_t();
};

struct progress_t {
    expression_t guard;    // empty when the measure has no guard
    expression_t measure;
};

// Records are appended in place and never move: symbols point at them.
struct declarations_t {
    frame_t frame;
    std::list<variable_t> variables;
    std::list<function_t> functions;
    std::list<progress_t> progressMeasures;

    // Adds the function whatever the name; answers false when the name was
    // already in this block's frame (the caller reports the duplicate).
    bool addFunction(const type_t& type, const std::string& name, function_t*& result);
};

} // namespace NARV

#endif
