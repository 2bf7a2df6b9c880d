// Text output of the zone library: bound values, raw bounds, constraints,
// matrices, DBMs and federations, to a stream or to a C file.
#ifndef VESKAR_DBM_PRINT_H
#define VESKAR_DBM_PRINT_H

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <streambuf>

#include "dbm/constraints.h"
#include "dbm/dbm.h"
#include "dbm/fed.h"

namespace io {

// Writes every character straight to a C file; flushes it when destroyed.
class FileStreamBuffer : public std::streambuf {
public:
    explicit FileStreamBuffer(FILE* file) : file(file) {}
    ~FileStreamBuffer() override { std::fflush(file); }

protected:
    int_type overflow(int_type c) override { return std::fputc(c, file); }

private:
    FILE* file;
};

} // namespace io

namespace dbm {

// A list of matrices: each record is followed by its dim*dim entries.
struct MatrixListRecord {
    const MatrixListRecord* next;
    const RawBound* matrix() const { return reinterpret_cast<const RawBound*>(this + 1); }
};

// Written at the start of every matrix row; null restores "".
void setPrintPrefix(const char* prefix);
// Any non-null pointer selects the second federation syntax.
void setPrintFedSyntax(const void* on);

std::ostream& printBoundValue(std::ostream& os, int32_t value);
void printBoundValue(FILE* f, int32_t value);
std::ostream& printBoundValues(std::ostream& os, const int32_t* values, uint32_t n);
void printBoundValues(FILE* f, const int32_t* values, uint32_t n);
std::ostream& printRawBound(std::ostream& os, RawBound raw);
void printRawBound(FILE* f, RawBound raw);
std::ostream& printRawBounds(std::ostream& os, const RawBound* raws, uint32_t n);
void printRawBounds(FILE* f, const RawBound* raws, uint32_t n);
std::ostream& printConstraint(std::ostream& os, const ClockConstraint& c);
std::ostream& printConstraints(std::ostream& os, const ClockConstraint* c, uint32_t n);
void printConstraints(FILE* f, const ClockConstraint* c, uint32_t n);
std::ostream& printRawMatrix(std::ostream& os, const RawBound* m, uint32_t dim);
void printRawMatrix(FILE* f, const RawBound* m, uint32_t dim);
std::ostream& printDbm(std::ostream& os, const dbm_t& d);
std::ostream& printDbmDiff(std::ostream& os, const RawBound* a, const RawBound* b, uint32_t dim);
void printDbmDiff(FILE* f, const RawBound* a, const RawBound* b, uint32_t dim);
std::ostream& printDbmAgainstClosure(std::ostream& os, const RawBound* m, uint32_t dim);
void printDbmAgainstClosure(FILE* f, const RawBound* m, uint32_t dim);
std::ostream& printFederation(std::ostream& os, const fed_t& f);
std::ostream& printRawMatrixList(std::ostream& os, const MatrixListRecord* first, uint32_t dim);
void printRawMatrixList(FILE* f, const MatrixListRecord* first, uint32_t dim);

} // namespace dbm

#endif
