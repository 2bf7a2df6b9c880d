// The peephole optimiser: rewrites the newest instructions of the window
// (those emitted since the last barrier) into shorter forms that compute
// the same values, make the same assignments and raise the same errors.
// Nothing before the window moves, so recorded addresses stay valid.
#include <utility>

#include "compiler/operators.h"
#include "compiler/program.h"
#include "dbm/constraints.h"
#include "runtime/system.h"
#include "runtime/variable.h"

namespace {

// Operators whose two constant operands fold into one push.
bool isFoldable(int32_t opcode)
{
    // Division, remainder and the shifts are left out because they can fail, and that error
    // belongs to the run. An opcode added here also needs a case in the binary applyOperator,
    // which throws a Bug otherwise.
    switch (opcode) {
    case Program::OP_PLUS:
    case Program::OP_MULT:
    case Program::OP_BAND:
    case Program::OP_BOR:
    case Program::OP_BXOR:
    case Program::OP_AND:
    case Program::OP_LT:
    case Program::OP_LE:
    case Program::OP_EQ:
    case Program::OP_MIN:
    case Program::OP_MAX:
        return true;
    default:
        return false;
    }
}

// Instructions whose result is already 0 or 1.
bool givesTruthValue(int32_t opcode)
{
    return opcode == Program::OP_AND || opcode == Program::OP_LT || opcode == Program::OP_LE ||
           opcode == Program::OP_EQ || opcode == Program::OP_NOT;
}

bool pushesOneWord(int32_t opcode)
{
    return opcode == Program::OP_PUSH || opcode == Program::OP_LID;
}

} // namespace

// Tries longer patterns before shorter ones and applies at most one rule per call. emit calls it
// after appending, so a rule that emits its replacement gets it examined that way; rules that
// patch words in place and may open another match call optimise again themselves.
void Program::optimise()
{
    edited();
    const size_t n = window.size();
    // The k-th newest instruction of the window (k = 1 is the newest): its
    // address, opcode, operands and span.
    auto at = [&](size_t k) { return window[n - k]; };
    auto op = [&](size_t k) { return code[at(k)]; };
    auto arg = [&](size_t k, uint32_t j = 0) { return code[at(k) + 1 + j]; };
    auto span = [&](size_t k) { return positions[at(k)]; };

    if (n >= 4 && op(4) == OP_PUSH && op(3) == OP_PUSH && op(2) == OP_PUSH && op(1) == OP_CEXPR) {
        // The operands are copied out first, because truncate and emit overwrite those words. Thus
        // push 1, push 2, push 5, cexpr 0 becomes cexpri 1 2 with dbm::rawLE(5) as its bound.
        const int32_t i = arg(4), j = arg(3), c = arg(2);
        const dbm::RawBound raw = arg(1) == 0 ? dbm::rawLE(c) : dbm::rawLT(c);
        const Span s = span(4);
        truncate(static_cast<int32_t>(at(4)));
        emit(s.start, s.end, OP_CEXPRI, i, j, raw);
        return;
    }
    if (n >= 3) {
        if (op(3) == OP_PUSH && op(2) == OP_PUSH && isFoldable(op(1))) {
            code[at(3) + 1] = applyOperator(op(1), arg(3), arg(2));
            truncate(static_cast<int32_t>(at(2)));
            optimise();
            return;
        }
        // Both instructions take two words, so exchanging opcodes and operands in place leaves the
        // window addresses right: lid 7, push 3, swap becomes push 3, lid 7.
        if (pushesOneWord(op(3)) && pushesOneWord(op(2)) && op(1) == OP_SWAP) {
            const uint32_t x = at(3), y = at(2);
            truncate(static_cast<int32_t>(at(1)));
            std::swap(code[x], code[y]);
            std::swap(code[x + 1], code[y + 1]);
            optimise();
            return;
        }
        // Two nots turn 5 into 1, so the pair can go only where the value before it is 0 or 1
        // already.
        if (givesTruthValue(op(3)) && op(2) == OP_NOT && op(1) == OP_NOT) {
            truncate(static_cast<int32_t>(at(2)));
            return;
        }
        if (op(3) == OP_PUSH && op(2) == OP_PUSH && op(1) == OP_STORE) {
            const int32_t a = arg(3), b = arg(2);
            const Span s = span(3);
            truncate(static_cast<int32_t>(at(3)));
            emit(s.start, s.end, OP_STOREI, a, b);
            return;
        }
    }
    if (n >= 2) {
        const int32_t first = op(2), second = op(1);
        if (first == OP_PUSH) {
            const int32_t a = arg(2);
            const Span s = span(2);
            switch (second) {
            case OP_LOAD:
                // push and lid are equally long, so changing the opcode is enough. The repeated
                // call may then replace the lid of a constant cell by a push.
                code[at(2)] = OP_LID;
                truncate(static_cast<int32_t>(at(1)));
                optimise();
                return;
            case OP_UMINUS:
            case OP_NOT:
                code[at(2) + 1] = applyOperator(second, a);
                truncate(static_cast<int32_t>(at(1)));
                optimise();
                return;
            case OP_PLUS:
            case OP_MULT:
                // Adding 0 and multiplying by 1 change nothing.
                if (a == (second == OP_PLUS ? 0 : 1)) {
                    truncate(static_cast<int32_t>(at(2)));
                    return;
                }
                break;
            case OP_ARRAY:
                // Out of range the code stays, and the run reports it.
                if (0 <= a && a < arg(1)) {
                    // With a = 2, push 2, array 5 3 becomes push 6, plus. The plus passes through
                    // emit, so a constant base of 10 before it folds on to push 16.
                    const int32_t offset = arith::multiply(a, arg(1, 1));
                    truncate(static_cast<int32_t>(at(2)));
                    emit(s.start, s.end, OP_PUSH, offset);
                    emit(s.start, s.end, OP_PLUS);
                }
                return;
            case OP_COPY:
                truncate(static_cast<int32_t>(at(1)));
                emit(s.start, s.end, OP_PUSH, a);
                return;
            default:
                break;
            }
        }
        if (first == OP_LOAD && second == OP_STORE) {
            const Span s = span(2);
            truncate(static_cast<int32_t>(at(2)));
            emit(s.start, s.end, OP_ASSIGNN, 1);
            return;
        }
        if (first == OP_LOADN && second == OP_STOREN && arg(2) == arg(1)) {
            code[at(2)] = OP_ASSIGNN;
            truncate(static_cast<int32_t>(at(1)));
            return;
        }
    }
    if (n >= 1) {
        const int32_t last = op(1);
        // The index test keeps getCell within the variables; a lid outside them stays in the code,
        // and variableAt reports it during the run. A constant cell is read without a state.
        if (last == OP_LID && static_cast<uint32_t>(arg(1)) < system->getVariableCount()) {
            const VariableCell v = system->getCell(static_cast<uint32_t>(arg(1)));
            if (v.isConstant()) {
                const int32_t value = v.getValue(nullptr);
                const Span s = span(1);
                truncate(static_cast<int32_t>(at(1)));
                emit(s.start, s.end, OP_PUSH, value);
            }
            return;
        }
        // The short forms have no operand, so that word is cut off. Cutting at address + 1 keeps
        // the instruction in the window for the repeated call: push k, loadN 1 becomes push k,
        // load and then lid k.
        if ((last == OP_LOADN || last == OP_STOREN) && arg(1) == 1) {
            const uint32_t address = at(1);
            truncate(static_cast<int32_t>(address + 1));
            code[address] = last == OP_LOADN ? OP_LOAD : OP_STORE;
            optimise();
        }
    }
}
