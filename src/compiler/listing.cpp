// The program listing of the debug and compile-only dumps: per instruction
// the raw words, tabs to column 24, and the symbolic form.
#include <ostream>
#include <sstream>
#include <string>

#include "base/exceptions.h"
#include "compiler/program.h"

namespace {

// Names that end in a blank take their operands right after it.
const char* const LISTING_NAMES[Program::OPCODE_COUNT] = {
    "push ",  "load",      "loadN ",    "lid ",   "plus",    "mult",    "div",  "mod",
    "band",   "bor",       "bxor",      "blsh",   "brsh",    "and",     "lt",   "le",
    "eq",     "min",       "max",       "store",  "storeN ", "storeI ", "assignN ",
    "increment", "compareN ", "uminus", "not",    "copy",    "pop",     "swap", "cexpr ",
    "cexpri ", "array ",   "jmp ",      "jmpz ",  "halt",    "call ",   "return", "assert",
    "nop",
};

const size_t SYMBOLIC_COLUMN = 24;
const size_t TAB_WIDTH = 8;

} // namespace

void Program::printInstruction(std::ostream& out, int32_t address) const
{
    const int32_t opcode = getWord(address);
    const int32_t n = getOperandCount(opcode);
    std::ostringstream raw;
    raw << address << ": " << opcode << ' ';
    for (int32_t k = 1; k <= n; ++k) {
        raw << getWord(address + k) << ' ';
    }
    const size_t length = raw.str().size();
    const size_t tabs = length < SYMBOLIC_COLUMN ? (SYMBOLIC_COLUMN - 1 - length) / TAB_WIDTH + 1 : 1;
    out << raw.str() << std::string(tabs, '\t') << LISTING_NAMES[opcode];
    for (int32_t k = 1; k <= n; ++k) {
        if (k > 1) {
            out << ' ';
        }
        out << getWord(address + k);
    }
    out << '\n';
}

std::ostream& Program::print(std::ostream& out) const
{
    for (int32_t address = 0; address < getCodeSize(); address += 1 + getOperandCount(getWord(address))) {
        printInstruction(out, address);
    }
    return out;
}
