// A random network written twice: once in the small core that
// modelText prints (the base), once in the richer language that the
// compiler has to lower (the rich text), with the same meaning.  The rich
// text draws, per network and per use, among:
// - edge families written once with `select` (a value set by the edge, a
//   channel of a channel array, the value of an integer the edge reads),
//   where the base has one edge per value, in the order of the values;
// - integers held as plain variables of typedef'd ranges, cells of a
//   global array, fields of a global struct, cells of an array in the
//   struct, fields of an array of structs, or variables local to the one
//   process that uses them; array cells indexed by literals, constants,
//   function calls or select variables bound by a guard, and set through
//   whole-array assignments;
// - processes written as templates with parameters: integers and channels
//   by reference, clock constants by value; processes whose locations are
//   alike as one template that several instances share;
// - integer guards and updates moved into functions (global, or local to
//   a template) with local variables, loops and return values, written
//   with ternaries, or with forall / exists / sum over an array;
// - channels of the same kind packed into a channel array; clocks into a
//   clock array; constants through const declarations;
// - meta variables and an extra integer, which change the state vector.
//
// The queries are printed for either model with the same meaning.
#ifndef VESKAR_TESTS_VERIFIER_ORACLE_RICH_REWRITE_H
#define VESKAR_TESTS_VERIFIER_ORACLE_RICH_REWRITE_H

#include <random>
#include <string>
#include <vector>

#include "random_network.h"

namespace oracle {

// How a query names the integers and clocks of the rich text.
struct RichNames {
    std::vector<std::string> integers;  // by integer
    std::vector<std::string> clocks;    // by clock, from 1 (0 unused)
    // Integers held in the global array `a`: their cell, else -1; the
    // array's size.
    std::vector<int> cell;
    int cells = 0;
};

struct Rewritten {
    Network base;      // the network with its families written out
    std::string text;  // the rich model text
    RichNames names;
    // The rich model keeps the base's state vector (the same discrete
    // variables and clocks, up to order and layout), so the stores must
    // keep and explore as many states.
    bool sameShape = true;
    // The rich model keeps the order of the channels, by which the engine
    // pairs synchronisations, and each location's clock bounds, by which
    // it extrapolates: the search runs in the same order over the same
    // zones.
    bool sameSearch = true;
    std::vector<std::string> features;  // the rewrites used, for reports
};

Rewritten rewrite(const Network& network, std::mt19937& random);

// The predicate in the rich model's names; quantifiers and constants
// chosen by the random generator.
std::string richPredicateText(const Predicate& predicate, const Rewritten& rewritten, std::mt19937& random);

} // namespace oracle

#endif
