// Printed form of expressions in the old and the new syntax.
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/small_vector.h"
#include "model/expression.h"
#include "model/expression_node.h"

namespace NARV {

// A higher number binds tighter. The printer compares these numbers to decide on parentheses, so
// their order matters and their distance does not. A kind without a case throws, and since
// printInto() and printAfterLeft() ask for the precedence of the node they print, such a kind
// cannot be printed at all.
int32_t expression_t::getPrecedence(int32_t kind)
{
    switch (kind) {
    case IDENTIFIER: case CONSTANT: case DEADLOCK: case CALL:
        return 110;
    case RATE: case ARRAY: case POST_INCREMENT: case PRE_INCREMENT:
    case POST_DECREMENT: case PRE_DECREMENT: case DOT:
        return 100;
    case LOGICAL_NOT: case NEGATE:
        return 90;
    case MUL: case DIV: case MOD:
        return 80;
    case ADD: case SUB:
        return 70;
    case SHIFT_LEFT: case SHIFT_RIGHT:
        return 60;
    case MINIMUM: case MAXIMUM:
        return 55;
    case LESS: case LESS_EQUAL: case GREATER_EQUAL: case GREATER:
        return 50;
    case EQUAL: case NOT_EQUAL:
        return 40;
    // The bit operators rank below the comparisons, as in C, so an equality with a & b on its left
    // prints as "(a & b) == c" (37 < 40).
    case BIT_AND:
        return 37;
    case BIT_XOR:
        return 35;
    case BIT_OR:
        return 30;
    case LOGICAL_AND:
        return 25;
    case LOGICAL_OR:
        return 20;
    case INLINE_IF:
        return 15;
    case ASSIGN: case ADD_ASSIGN: case SUB_ASSIGN: case DIV_ASSIGN: case MOD_ASSIGN:
    case MUL_ASSIGN: case BIT_AND_ASSIGN: case BIT_OR_ASSIGN: case BIT_XOR_ASSIGN:
    case SHIFT_LEFT_ASSIGN: case SHIFT_RIGHT_ASSIGN:
        return 10;
    case FORALL: case EXISTS: case SUM:
        return 8;
    case ALWAYS_UNTIL: case ALWAYS_WEAK_UNTIL: case GLOBALLY_AND_EVENTUALLY:
        return 7;
    case EXISTS_EVENTUALLY: case EXISTS_GLOBALLY: case ALWAYS_EVENTUALLY: case ALWAYS_GLOBALLY:
    case ROBUST_ALWAYS_GLOBALLY: case ROBUST_EXISTS_EVENTUALLY:
        return 6;
    case LEADS_TO:
        return 5;
    case COMMA:
        return 4;
    case CONTROL_BRACED: case CONTROL: case CONTROL_EXISTS_EVENTUALLY: case CONTROL_T_TWO:
    case CONTROL_T_ONE: case CONTROL_T: case SUPREMUM:
        return 3;
    case SYNC:
        return 0;
    case LIST:
        return -1;
    default:
        throw std::runtime_error("Strange expression");
    }
}

int32_t expression_t::getPrecedence() const
{
    // Needs a non-empty expression, as data is read unchecked; the printing code tests empty() on
    // an operand before asking.
    return getPrecedence(data->kind);
}

std::string expression_t::toString(bool old) const
{
    // No reserve: most printed labels fit the string's own short buffer.
    std::string buffer;
    if (data != nullptr) {
        printInto(old, buffer);
    }
    return buffer;
}

namespace {

// How an operand is wrapped in parentheses: L when its precedence is lower
// than the node's, R when lower or equal, N never.
enum Rule { RULE_L, RULE_R, RULE_N };

// Besides giving the text, a null result tells printsLeftFirst() that the kind is no infix
// operator. A new infix kind therefore needs an entry here and one in getPrecedence().
const char* infixText(int32_t kind, bool old)
{
    switch (kind) {
    case ADD: return " + ";
    case SUB: return " - ";
    case MUL: return " * ";
    case DIV: return " / ";
    case MOD: return " % ";
    case BIT_AND: return " & ";
    case BIT_OR: return " | ";
    case BIT_XOR: return " ^ ";
    case SHIFT_LEFT: return " << ";
    case SHIFT_RIGHT: return " >> ";
    case LOGICAL_AND: return " && ";
    case LOGICAL_OR: return " || ";
    case MINIMUM: return " <? ";
    case MAXIMUM: return " >? ";
    case LESS: return " < ";
    case LESS_EQUAL: return " <= ";
    case EQUAL: return " == ";
    case NOT_EQUAL: return " != ";
    case GREATER_EQUAL: return " >= ";
    case GREATER: return " > ";
    // The one operator whose text depends on the syntax.
    case ASSIGN: return old ? " := " : " = ";
    case ADD_ASSIGN: return " += ";
    case SUB_ASSIGN: return " -= ";
    case DIV_ASSIGN: return " /= ";
    case MOD_ASSIGN: return " %= ";
    case MUL_ASSIGN: return " *= ";
    case BIT_AND_ASSIGN: return " &= ";
    case BIT_OR_ASSIGN: return " |= ";
    case BIT_XOR_ASSIGN: return " ^= ";
    case SHIFT_LEFT_ASSIGN: return " <<= ";
    case SHIFT_RIGHT_ASSIGN: return " >>= ";
    default: return nullptr;
    }
}

// Writes an operand with the wrapping rule against precedence p.  A missing
// operand (a tree still incomplete after a reported error) writes nothing.
void printOperand(const expression_t& e, bool old, std::string& buffer, int32_t p, Rule rule)
{
    if (e.empty()) {
        return;
    }
    bool wrap = false;
    if (rule != RULE_N) {
        int32_t q = e.getPrecedence();
        // For subtraction (70), RULE_L leaves an equal left operand bare, giving "a - b - c",
        // while RULE_R wraps an equal right one, giving "a - (b - c)". Without the second pair the
        // text would read back as a different tree.
        wrap = rule == RULE_L ? q < p : q <= p;
    }
    if (wrap) {
        buffer += '(';
    }
    e.printInto(old, buffer);
    if (wrap) {
        buffer += ')';
    }
}

// The parenthesis opened here is closed by printInto() after the bound variable and its type.
const char* quantifierText(int32_t kind)
{
    switch (kind) {
    case FORALL: return "forall (";
    case EXISTS: return "exists (";
    default: return "sum (";
    }
}

const char* unaryQueryText(int32_t kind)
{
    switch (kind) {
    case EXISTS_EVENTUALLY: return "E<> ";
    case EXISTS_GLOBALLY: return "E[] ";
    case ALWAYS_EVENTUALLY: return "A<> ";
    case ALWAYS_GLOBALLY: return "A[] ";
    case ROBUST_ALWAYS_GLOBALLY: return "A[]* ";
    case ROBUST_EXISTS_EVENTUALLY: return "E<>* ";
    case CONTROL: return "control: ";
    case CONTROL_EXISTS_EVENTUALLY: return "E<> control: ";
    case CONTROL_T: return "control_t*: ";
    // SUPREMUM is the kind that ends up here: the other kinds that printInto() passes on have a
    // case above.
    default: return "sup: ";
    }
}

} // namespace

namespace {

// How a node that prints its operand 0 first wraps that operand.
Rule leftRule(int32_t kind)
{
    switch (kind) {
    case COMMA: case SYNC: case LEADS_TO: case CALL:
        return RULE_N;
    case INLINE_IF:
        // A conditional used as the condition of another has equal precedence and must be wrapped:
        // "(a ? b : c) ? d : e".
        return RULE_R;
    default:
        return RULE_L;
    }
}

} // namespace

// Whether the printed form of the node begins with its operand 0.
bool expression_t::printsLeftFirst(bool old) const
{
    // A kind answered with true here must be handled by printAfterLeft(), either by a case of its
    // own or by having an infix text, since the default there appends infixText() without testing
    // for null.
    switch (data->kind) {
    case COMMA: case ARRAY: case POST_INCREMENT: case POST_DECREMENT: case RATE: case SYNC:
    case LEADS_TO: case INLINE_IF:
        return true;
    case CALL:
        // A call without operands has no operand 0 to begin with; printInto() writes its "()".
        return getSize() > 0;
    case DOT: {
        // Without the record's type the field has no name to print.
        if (data->sub()[0].empty()) {
            return false;
        }
        type_t type = data->sub()[0].getType();
        // The field's name is taken from the labels of this type, so other types leave the node to
        // printInto(), which writes nothing for it.
        return type.is(PROCESS) || type.is(STRUCT);
    }
    default:
        return infixText(data->kind, old) != nullptr;
    }
}

// What a node that printsLeftFirst writes after its operand 0.
void expression_t::printAfterLeft(bool old, std::string& buffer) const
{
    const int32_t p = getPrecedence();
    const int32_t kind = data->kind;
    const expression_t* op = data->sub();
    switch (kind) {
    case RATE:
        // Parenthesised below its own precedence: "a + b'" would read back
        // as a + (b').
        buffer += '\'';
        break;
    case POST_INCREMENT:
        buffer += "++";
        break;
    case POST_DECREMENT:
        buffer += "--";
        break;
    case ARRAY:
        buffer += '[';
        // The brackets already delimit the index, so even a low-precedence expression needs no
        // parentheses of its own.
        printOperand(op[1], old, buffer, p, RULE_N);
        buffer += ']';
        break;
    case DOT:
        buffer += '.';
        // The node's value is the index of the field in the type of operand 0.
        buffer += op[0].getType().getLabel(static_cast<uint32_t>(data->value));
        break;
    case INLINE_IF:
        buffer += " ? ";
        printOperand(op[1], old, buffer, p, RULE_R);
        buffer += " : ";
        // RULE_R wraps a nested conditional here too, giving "a ? b : (c ? d : e)".
        printOperand(op[2], old, buffer, p, RULE_R);
        break;
    case COMMA:
        buffer += ", ";
        printOperand(op[1], old, buffer, p, RULE_N);
        break;
    case CALL: {
        uint32_t n = getSize();
        buffer += '(';
        // Operand 0 is the called expression, already written by the caller, so the arguments
        // start at 1.
        for (uint32_t i = 1; i < n; ++i) {
            if (i > 1) {
                buffer += ", ";
            }
            printOperand(op[i], old, buffer, p, RULE_N);
        }
        buffer += ')';
        break;
    }
    case SYNC:
        // A value other than 0 or 1 adds no mark after the channel expression.
        if (data->value == 0) {
            buffer += '?';
        } else if (data->value == 1) {
            buffer += '!';
        }
        break;
    case LEADS_TO:
        buffer += " --> ";
        printOperand(op[1], old, buffer, p, RULE_N);
        break;
    default:
        buffer += infixText(kind, old);
        printOperand(op[1], old, buffer, p, RULE_R);
        break;
    }
}

// Prints a node that printsLeftFirst and the nodes down its operand 0 that
// do, without recursing down that spine, so that long left-deep chains
// such as 1 + 1 + ... + 1 or v = 1, v = 1, ... print without deep recursion.
void expression_t::printLeftChain(bool old, std::string& buffer) const
{
    Spine spine;
    base::SmallVector<bool, 8> wrapped;  // wrapped[i]: operand 0 of spine[i] is parenthesised
    const expression_t* node = this;
    // Walks down operand 0 and records the nodes from the outermost in, with one wrapped flag per
    // node. It stops at a missing operand or at one whose text does not begin with its own operand
    // 0.
    for (;;) {
        spine.push_back(node);
        const expression_t& left = node->data->sub()[0];
        if (left.empty()) {
            wrapped.push_back(false);
            break;
        }
        Rule rule = leftRule(node->data->kind);
        bool wrap = false;
        if (rule != RULE_N) {
            int32_t p = node->getPrecedence();
            int32_t q = left.getPrecedence();
            wrap = rule == RULE_L ? q < p : q <= p;
        }
        wrapped.push_back(wrap);
        if (!left.printsLeftFirst(old)) {
            break;
        }
        node = &left;
    }
    // The opening parentheses all stand before the leftmost operand, so they are written together.
    // For "(a + b) * c - d" the spine is SUB, MUL, ADD and the flags are false, true, false, as
    // only ADD (70) under MUL (80) needs a pair.
    for (bool w : wrapped) {
        if (w) {
            buffer += '(';
        }
    }
    // This operand is either missing or does not print left first, so the call cannot come back
    // here for the same node.
    spine.back()->data->sub()[0].printInto(old, buffer);
    if (wrapped.back()) {
        buffer += ')';
    }
    // Goes from the innermost node out. In the example above it adds " + b", closes the pair
    // flagged by MUL at index 1, then adds " * c" and " - d". The flag of spine[i - 1] belongs to
    // the text that ends with spine[i]; the last flag was dealt with before the loop.
    for (size_t i = spine.size(); i-- > 0;) {
        spine[i]->printAfterLeft(old, buffer);
        if (i > 0 && wrapped[i - 1]) {
            buffer += ')';
        }
    }
}

// Appends to the buffer and leaves earlier text in place, so one buffer serves the whole tree.
// Nodes that begin with their operand 0 go to printLeftChain(); the switch below handles those
// that begin with text of their own or with no text.
void expression_t::printInto(bool old, std::string& buffer) const
{
    if (data == nullptr) {
        return;
    }
    if (printsLeftFirst(old)) {
        printLeftChain(old, buffer);
        return;
    }
    const int32_t p = getPrecedence();
    const int32_t kind = data->kind;
    const expression_t* op = data->sub();

    switch (kind) {
    case LOGICAL_NOT:
        buffer += '!';
        // An equal precedence stays bare, so a double negation prints "!!a", while a conjunction
        // (25 < 90) gives "!(a && b)".
        printOperand(op[0], old, buffer, p, RULE_L);
        break;
    case NEGATE: {
        buffer += '-';
        std::string::size_type start = buffer.size();
        printOperand(op[0], old, buffer, p, RULE_L);
        // "--x" or "--5" would read back as a decrement.
        if (buffer.size() > start && buffer[start] == '-') {
            // The operand is already in the buffer, so the parenthesis is inserted at its
            // remembered start. A constant of -5 is not wrapped by precedence (110) and becomes
            // "-(-5)" here; a negated sum already starts with '(' and gets no second pair.
            buffer.insert(start, 1, '(');
            buffer += ')';
        }
        break;
    }
    case PRE_INCREMENT:
        buffer += "++";
        printOperand(op[0], old, buffer, p, RULE_L);
        break;
    case PRE_DECREMENT:
        buffer += "--";
        printOperand(op[0], old, buffer, p, RULE_L);
        break;
    case DOT:
    case CALL:
        // A field without its record's type, a call without operands.
        if (kind == CALL) {
            buffer += "()";
        }
        break;
    case LIST: {
        uint32_t n = getSize();
        for (uint32_t i = 0; i < n; ++i) {
            if (i > 0) {
                buffer += ", ";
            }
            printOperand(op[i], old, buffer, p, RULE_N);
        }
        break;
    }
    case IDENTIFIER:
        // An identifier without a symbol prints as nothing.
        if (data->symbol != symbol_t()) {
            buffer += data->symbol.getName();
        }
        break;
    case CONSTANT:
        buffer += std::to_string(data->value);
        break;
    case DEADLOCK:
        buffer += "deadlock";
        break;
    case FORALL: case EXISTS: case SUM: {
        buffer += quantifierText(kind);
        // Operand 0 only carries the bound variable; its name and type are written out here, and
        // operand 1 is the body.
        symbol_t bound = op[0].getSymbol();
        if (bound != symbol_t()) {
            buffer += bound.getName();
            buffer += ':';
            buffer += bound.getType().toString();
        }
        buffer += ") ";
        printOperand(op[1], old, buffer, p, RULE_N);
        break;
    }
    case ALWAYS_UNTIL: case ALWAYS_WEAK_UNTIL:
        buffer += "A[";
        printOperand(op[0], old, buffer, p, RULE_N);
        buffer += kind == ALWAYS_UNTIL ? " U " : " W ";
        printOperand(op[1], old, buffer, p, RULE_N);
        buffer += "] ";
        break;
    case GLOBALLY_AND_EVENTUALLY:
        // Two parentheses open here: the first closes before "and", the second after operand 1,
        // giving "A[] ((p) and A<> q) " with a trailing space.
        buffer += "A[] ((";
        printOperand(op[0], old, buffer, p, RULE_N);
        buffer += ") and A<> ";
        printOperand(op[1], old, buffer, p, RULE_N);
        buffer += ") ";
        break;
    case CONTROL_BRACED:
        buffer += "{ ";
        printOperand(op[0], old, buffer, p, RULE_N);
        buffer += "} control: ";
        printOperand(op[1], old, buffer, p, RULE_N);
        break;
    case CONTROL_T_TWO:
        // The first two operands go inside the parentheses and the third follows the colon:
        // "control_t*(a,b): p".
        buffer += "control_t*(";
        printOperand(op[0], old, buffer, p, RULE_N);
        buffer += ',';
        printOperand(op[1], old, buffer, p, RULE_N);
        buffer += "): ";
        printOperand(op[2], old, buffer, p, RULE_N);
        break;
    case CONTROL_T_ONE:
        buffer += "control_t*(";
        printOperand(op[0], old, buffer, p, RULE_N);
        buffer += "): ";
        printOperand(op[1], old, buffer, p, RULE_N);
        break;
    default:
        // The one-operand query and controller forms.
        buffer += unaryQueryText(kind);
        printOperand(op[0], old, buffer, p, RULE_N);
        break;
    }
}

std::ostream& operator<<(std::ostream& out, const expression_t& expr)
{
    // Streaming uses the new syntax, so an assignment shows as " = "; the old form needs
    // toString(true).
    return out << expr.toString(false);
}

} // namespace NARV
