// Printing of bounds, matrices, DBMs and federations.
#include "dbm/print.h"

#include <vector>

#include "dbm/library.h"
#include "dbm/raw.h"

namespace dbm {

namespace {

// Only the caller's pointer is stored, so the string must outlive every print made with it. Matrix
// rows and federations read it; the marked rows of a diff do not.
const char* printPrefix = "";
bool fedSyntax = false;

// Runs a stream printer on a C file.
template <typename Print> void toFile(FILE* f, Print print)
{
    // The buffer is declared before the stream so that it is destroyed after it; its destructor
    // flushes the file, which stays open for the caller.
    io::FileStreamBuffer buffer(f);
    std::ostream os(&buffer);
    print(os);
}

// Every entry is followed by a tab, the last one too, and each row ends in a backslash before its
// newline.
void printRows(std::ostream& os, const RawBound* m, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        os << printPrefix;
        for (uint32_t j = 0; j < dim; ++j) {
            printRawBound(os, m[size_t(i) * dim + j]) << '\t';
        }
        os << "\\\n";
    }
}

// Writes a alone, with a star behind each entry that differs from b at the same place. Tabs stand
// only between entries, and neither prefix nor backslash is written.
void printMarked(std::ostream& os, const RawBound* a, const RawBound* b, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const size_t x = size_t(i) * dim + j;
            if (j > 0) {
                os << '\t';
            }
            printRawBound(os, a[x]);
            if (a[x] != b[x]) {
                os << '*';
            }
        }
        os << '\n';
    }
}

} // namespace

void setPrintPrefix(const char* prefix)
{
    printPrefix = prefix != nullptr ? prefix : "";
}

// Only whether the pointer is null counts; it is never dereferenced or kept.
void setPrintFedSyntax(const void* on)
{
    fedSyntax = on != nullptr;
}

std::ostream& printBoundValue(std::ostream& os, int32_t value)
{
    // Both infinities are matched before the range test, so "illegal" is left for values strictly
    // beyond them.
    if (value == PLUS_INFINITY) {
        return os << "INF";
    }
    if (value == MINUS_INFINITY) {
        return os << "-INF";
    }
    if (value < MINUS_INFINITY || value > PLUS_INFINITY) {
        return os << "illegal";
    }
    return os << value;
}

void printBoundValue(FILE* f, int32_t value)
{
    // The stream argument selects the other overload, so this does not call itself.
    toFile(f, [value](std::ostream& os) { printBoundValue(os, value); });
}

std::ostream& printBoundValues(std::ostream& os, const int32_t* values, uint32_t n)
{
    os << '[';
    for (uint32_t i = 0; i < n; ++i) {
        if (i > 0) {
            os << ' ';
        }
        printBoundValue(os, values[i]);
    }
    return os << ']';
}

void printBoundValues(FILE* f, const int32_t* values, uint32_t n)
{
    toFile(f, [values, n](std::ostream& os) { printBoundValues(os, values, n); });
}

std::ostream& printRawBound(std::ostream& os, RawBound raw)
{
    // A raw bound is twice its constant, plus one when non-strict: 7 prints as <=3 and 6 as <3.
    os << (rawIsStrict(raw) ? "<" : "<=");
    return printBoundValue(os, rawConstant(raw));
}

void printRawBound(FILE* f, RawBound raw)
{
    toFile(f, [raw](std::ostream& os) { printRawBound(os, raw); });
}

std::ostream& printRawBounds(std::ostream& os, const RawBound* raws, uint32_t n)
{
    os << '[';
    for (uint32_t i = 0; i < n; ++i) {
        if (i > 0) {
            os << ' ';
        }
        printRawBound(os, raws[i]);
    }
    return os << ']';
}

void printRawBounds(FILE* f, const RawBound* raws, uint32_t n)
{
    toFile(f, [raws, n](std::ostream& os) { printRawBounds(os, raws, n); });
}

std::ostream& printConstraint(std::ostream& os, const ClockConstraint& c)
{
    os << 'x' << c.i << "-x" << c.j;
    return printRawBound(os, c.value);
}

std::ostream& printConstraints(std::ostream& os, const ClockConstraint* c, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k) {
        if (k > 0) {
            os << ' ';
        }
        // Unlike the single-constraint form x1-x2<=3, a list writes the indices in parentheses:
        // (1)-(2)<=3.
        os << '(' << c[k].i << ")-(" << c[k].j << ')';
        printRawBound(os, c[k].value);
    }
    return os;
}

void printConstraints(FILE* f, const ClockConstraint* c, uint32_t n)
{
    toFile(f, [c, n](std::ostream& os) { printConstraints(os, c, n); });
}

std::ostream& printRawMatrix(std::ostream& os, const RawBound* m, uint32_t dim)
{
    // A null matrix prints nothing, which also covers a DBM whose getMatrix() gives null.
    if (m != nullptr) {
        printRows(os, m, dim);
    }
    return os;
}

void printRawMatrix(FILE* f, const RawBound* m, uint32_t dim)
{
    toFile(f, [m, dim](std::ostream& os) { printRawMatrix(os, m, dim); });
}

std::ostream& printDbm(std::ostream& os, const dbm_t& d)
{
    return printRawMatrix(os, d.getMatrix(), d.getDimension());
}

std::ostream& printDbmDiff(std::ostream& os, const RawBound* a, const RawBound* b, uint32_t dim)
{
    os << "DBM diff " << dim << 'x' << dim << ":\n";
    if (dim == 0) {
        return os << '\n';
    }
    // The same positions are starred in both blocks: first a's values, then b's.
    printMarked(os, a, b, dim);
    os << '\n';
    printMarked(os, b, a, dim);
    return os;
}

void printDbmDiff(FILE* f, const RawBound* a, const RawBound* b, uint32_t dim)
{
    toFile(f, [a, b, dim](std::ostream& os) { printDbmDiff(os, a, b, dim); });
}

std::ostream& printDbmAgainstClosure(std::ostream& os, const RawBound* m, uint32_t dim)
{
    std::vector<RawBound> closed(size_t(dim) * dim);
    // At dimension 0 the vector is empty, while isEmptyRaw reads entry 0 unconditionally.
    if (dim > 0) {
        // The closure works in place, so it runs on a copy and the caller's matrix stays as it was
        // for the diff.
        detail::copyMatrix(closed.data(), m, dim);
        dbm::close(closed.data(), dim);
        // The result of close can be ignored because a negative cycle sets entry 0 to -1, which
        // this test sees. The closure then stopped early: the second block shows <=-1 in its first
        // entry, and its other entries need not be tight.
        if (isEmptyRaw(closed.data(), dim)) {
            os << "Warning: empty DBM! ";
        }
    }
    return printDbmDiff(os, m, closed.data(), dim);
}

void printDbmAgainstClosure(FILE* f, const RawBound* m, uint32_t dim)
{
    toFile(f, [m, dim](std::ostream& os) { printDbmAgainstClosure(os, m, dim); });
}

std::ostream& printFederation(std::ostream& os, const fed_t& f)
{
    const uint32_t n = f.size();
    const uint32_t d = f.getDimension();
    if (n == 0) {
        if (fedSyntax) {
            return os << "Fed(" << d << ") {}";
        }
        return os << 0 << " DBM " << d << 'x' << d << "{}";
    }
    if (fedSyntax) {
        os << "Fed(" << d << ") {";
        if (n > 1) {
            os << "[\n" << printPrefix;
        }
        os << " matrix\\\n";
    } else {
        os << n << (n < 2 ? " DBM " : " DBMs ") << d << 'x' << d << " {\n";
    }
    // With the reference clock alone there is no other bound to show, so a single <=0 stands for
    // the whole federation and the nodes are not walked.
    if (d == 1) {
        printRawBound(os, RAW_LE_ZERO);
        if (fedSyntax) {
            return os << " }";
        }
        os << '\n';
    } else {
        for (const FedNode* node = f.first(); node != nullptr; node = node->next) {
            // The separator goes before each DBM but the first. In the second syntax it also
            // carries the "matrix" header, which the first DBM got before the loop.
            if (node != f.first()) {
                os << printPrefix << (fedSyntax ? ",matrix\\\n" : ",\n");
            }
            printDbm(os, node->dbm);
        }
    }
    return os << printPrefix << (fedSyntax && n > 1 ? "]}" : "}");
}

std::ostream& printRawMatrixList(std::ostream& os, const MatrixListRecord* first, uint32_t dim)
{
    os << "{\n";
    for (const MatrixListRecord* r = first; r != nullptr; r = r->next) {
        if (r != first) {
            os << '\n';
        }
        // The entries are read from directly behind the record, so dim must be the dimension each
        // record was laid out with. A null list prints just the two braces.
        printRows(os, r->matrix(), dim);
    }
    return os << "}\n";
}

void printRawMatrixList(FILE* f, const MatrixListRecord* first, uint32_t dim)
{
    toFile(f, [first, dim](std::ostream& os) { printRawMatrixList(os, first, dim); });
}

} // namespace dbm
