// The one numbering of expression and type kinds, and the source span.
#ifndef VESKAR_MODEL_KIND_H
#define VESKAR_MODEL_KIND_H

#include <cstdint>

namespace NARV {

// Kinds of expression and type nodes.  0..99 are operators (60 and above
// the query operators), 512..527 expression forms, 600..663 type kinds.
// RATE, CONSTANT and ARRAY serve both expressions and types.
enum Kind : int32_t {
    // Arithmetic and bitwise operators
    ADD = 0,
    SUB = 1,
    MUL = 2,
    DIV = 3,
    MOD = 4,
    BIT_AND = 5,
    BIT_OR = 6,
    BIT_XOR = 7,
    SHIFT_LEFT = 8,
    SHIFT_RIGHT = 9,
    LOGICAL_AND = 10,
    LOGICAL_OR = 11,
    MINIMUM = 12,
    MAXIMUM = 13,
    RATE = 14,

    // Comparisons
    LESS = 20,
    LESS_EQUAL = 21,
    EQUAL = 22,
    NOT_EQUAL = 23,
    GREATER_EQUAL = 24,
    GREATER = 25,

    // Negation and quantifiers
    LOGICAL_NOT = 30,
    FORALL = 31,
    EXISTS = 32,
    SUM = 33,

    // Assignments
    ASSIGN = 40,
    ADD_ASSIGN = 41,
    SUB_ASSIGN = 42,
    DIV_ASSIGN = 43,
    MOD_ASSIGN = 44,
    MUL_ASSIGN = 45,
    BIT_AND_ASSIGN = 46,
    BIT_OR_ASSIGN = 47,
    BIT_XOR_ASSIGN = 48,
    SHIFT_LEFT_ASSIGN = 49,
    SHIFT_RIGHT_ASSIGN = 50,

    // Query operators
    EXISTS_EVENTUALLY = 60,
    EXISTS_GLOBALLY = 61,
    ALWAYS_EVENTUALLY = 62,
    ALWAYS_GLOBALLY = 63,
    LEADS_TO = 64,
    ALWAYS_UNTIL = 65,
    ALWAYS_WEAK_UNTIL = 66,
    ROBUST_ALWAYS_GLOBALLY = 71,
    ROBUST_EXISTS_EVENTUALLY = 72,
    GLOBALLY_AND_EVENTUALLY = 76,
    CONTROL_BRACED = 79,
    CONTROL = 80,
    CONTROL_EXISTS_EVENTUALLY = 81,
    CONTROL_T_TWO = 82,
    CONTROL_T_ONE = 83,
    CONTROL_T = 84,
    SUPREMUM = 93,

    // Expression forms
    IDENTIFIER = 512,
    CONSTANT = 513,
    ARRAY = 514,
    POST_INCREMENT = 515,
    PRE_INCREMENT = 516,
    POST_DECREMENT = 517,
    PRE_DECREMENT = 518,
    NEGATE = 519,
    LIST = 520,
    DOT = 521,
    INLINE_IF = 522,
    COMMA = 523,
    SYNC = 525,
    DEADLOCK = 526,
    CALL = 527,

    // Type kinds
    UNKNOWN = 600,
    VOID = 601,
    CLOCK = 602,
    INT = 603,
    BOOL = 604,
    SCALAR = 605,
    LOCATION = 606,
    CHANNEL = 607,
    COST = 608,
    INVARIANT = 609,
    INVARIANT_WITH_RATE = 610,
    GUARD = 611,
    DIFF = 612,
    CONSTRAINT = 613,
    FORMULA = 614,
    BRANCHPOINT = 615,
    RANGE = 650,
    LABEL = 651,
    STRUCT = 652,
    REF = 654,
    URGENT = 655,
    COMMITTED = 656,
    BROADCAST = 657,
    TYPEDEF = 658,
    PROCESS = 659,
    PROCESS_SET = 660,
    INSTANCE = 661,
    META = 662,
    FUNCTION = 663
};

// The source span of an expression or a type: positions in the running
// character count of the text fed to the parser.  An end of -1 means the
// end is not recorded; (0, -1) marks nodes made internally.
struct position_t {
    int32_t start;
    int32_t end;

    position_t() : start(0), end(-1) {}
    position_t(int32_t start, int32_t end) : start(start), end(end) {}

    bool operator==(const position_t& other) const {
        return start == other.start && end == other.end;
    }
    bool operator!=(const position_t& other) const { return !(*this == other); }
};

} // namespace NARV

#endif
