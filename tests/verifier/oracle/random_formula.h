// Random state formulas of any shape for the oracle tests: trees of
// conjunctions, disjunctions, implications, negations, ternaries over
// Booleans and forall/exists over small integer ranges, down to location
// atoms, integer comparisons, clock and clock-difference constraints
// (strict or not, spelt either way round, != among them) and the deadlock
// atom, in every order.  The query text spells the tree as written (with
// the keyword forms and, or, not, imply at random); the oracles evaluate
// its expansion, a Predicate of the same meaning (a implies b as !a || b,
// c ? a : b as (c && a) || (!c && b), a quantifier as the conjunction or
// disjunction over its range).
#ifndef VESKAR_TESTS_VERIFIER_ORACLE_RANDOM_FORMULA_H
#define VESKAR_TESTS_VERIFIER_ORACLE_RANDOM_FORMULA_H

#include <random>
#include <set>
#include <string>
#include <vector>

#include "integer_time_oracle.h"
#include "random_network.h"

namespace oracle {

struct Formula {
    enum Kind { ATOM, AND, OR, IMPLY, NOT, TERNARY, FORALL, EXISTS } kind = ATOM;
    // ATOM: an AT, INT, CLOCK or DEADLOCK predicate.
    Predicate atom;
    // ATOM under a quantifier: the bound variable (its depth) whose value
    // the integer's or the clock's constant adds to; -1 for none.
    // FORALL, EXISTS: the depth of the variable they bind.
    int bound = -1;
    // ATOM: CLOCK whose constant adds the value of this integer (with values
    // 0 to top); -1 for none.
    int integer = -1;
    int top = 0;
    // ATOM: CLOCK EQ written as the negation x != c; INT written as c op x.
    bool notEqual = false;
    bool flipped = false;
    // ATOM: how a CLOCK x - y op c is written (x op c where y is the
    // reference clock): 0 x - y op c, 1 c op' x - y, 2 x op y + c,
    // 3 x - c op y, 4 x + s op y + c + s, 5 y + c op' x.
    int form = 0;
    int shift = 1;
    // FORALL, EXISTS: the range of the variable.
    int low = 0, high = 0;
    // Spelt with the keywords and, or, not (imply has no other form).
    bool words = false;
    // TERNARY: condition, then, else.  FORALL, EXISTS: the body.
    std::vector<Formula> operands;
};

// The query text of the formula: every compound operand in parentheses,
// or only where the binding strengths of the operators need them
// (not a && b is not (a && b), a or b imply c is (a or b) imply c).
std::string formulaText(const Formula& f);
std::string formulaTextWithFewestParentheses(const Formula& f);

// The predicate of the same meaning, quantifiers unrolled.
Predicate expand(const Formula& f);

// What a random formula may use.
struct FormulaFeatures {
    bool clocks = true;
    bool strict = true;     // < and > and != on clocks
    bool deadlock = false;  // the deadlock atom
    bool quantifiers = true;
    int maxDepth = 4;
    int maxConstant = 4;
};

// A random formula of depth 1 to maxDepth over the network's names; its
// location and integer atoms come mostly from the given discrete states
// (locations and integers), so that they meet reachable states.
Formula randomFormula(std::mt19937& random, const Network& n, const std::vector<State>& discrete,
                      const FormulaFeatures& features);

} // namespace oracle

#endif
