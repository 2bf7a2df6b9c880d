/*
 * Turns printf-style reports into finished strings and supplies the fallback behaviour of the
 * model-building callbacks. Both reporting overloads and formatMessage go through one bounded
 * formatter; the overloads then hand the text to the string hook of the same name, which a
 * concrete builder provides. The span last given to setPosition is the one piece of state kept
 * here. Operations without a useful default throw NotSupportedException, so a builder overrides
 * just the ones its input needs, and a construct it did not expect raises an exception instead of
 * being dropped silently.
 */
#include "model/parser/builder.h"

#include <cstdarg>
#include <cstdio>

namespace NARV {

namespace {

// Takes a va_list because a variadic function cannot pass its own "..." on to another one; this
// lets the three public entry points share the code. The list is used up by the call, so a caller
// may do nothing with it afterwards but va_end.
std::string formatArguments(const char* format, va_list args)
{
    // A fixed stack buffer bounds the length of a report whatever the arguments hold, for example
    // a very long identifier printed with "%s".
    char buffer[256];
    // The result is the length the whole text would have had, not the length stored. A
    // 300-character message gives n = 300 while the buffer holds the first 255 characters and a
    // terminating zero, so n must not be used as the length of the buffer's text.
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    // A negative result means the formatting itself failed, and the buffer's contents cannot be
    // relied on then. Terminating it at once makes the result an empty string; a cut text has a
    // non-negative n and is kept.
    if (n < 0) {
        buffer[0] = '\0';
    }
    // The conversion to std::string copies the characters up to the first zero, so the result does
    // not point into the local buffer.
    return buffer;
}

} // namespace

// Returns the text without reporting it, and needs no builder object. The strings passed for "%s"
// have to live only until the call returns.
std::string formatMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatArguments(format, args);
    va_end(args);
    return text;
}

// Formats first, then reports through the virtual string overload, so a subclass implements one
// hook and gets both ways of calling it.
void AbstractBuilder::handleError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatArguments(format, args);
    // The list is closed before the hook runs. Should the hook throw, va_end has already been
    // reached in the function that called va_start, as the language requires.
    va_end(args);
    // The argument must stay a std::string: that type selects the virtual hook. Passing
    // text.c_str() would select this same function again, recurse without end and read any percent
    // sign in the finished text as a conversion.
    handleError(text);
}

// Works as the error overload does, but ends in the warning hook, so a builder can treat the two
// severities differently.
void AbstractBuilder::handleWarning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatArguments(format, args);
    va_end(args);
    // As with errors, the std::string type is what leads to the virtual hook instead of back into
    // this overload.
    handleWarning(text);
}

// Overwrites the previous span and keeps no stack of spans. A subclass that needs the span of an
// outer construct after further calls has to copy it first.
void AbstractBuilder::setPosition(uint32_t start, uint32_t end)
{
    position.start = start;
    position.end = end;
}

// Answers instead of throwing, so a caller can ask about names even when the builder keeps no
// types. A builder that does record type names must override this, or its names are still reported
// as non-types.
bool AbstractBuilder::isType(const char*)
{
    return false;
}

// Empty on purpose: a builder with nothing to finish need not override it, and reaching the end of
// the input is not an error.
void AbstractBuilder::done()
{
}

// Operations a builder does not implement.  The texts are what callers see
// in what(); blockBegin and blockEnd share the template operations' texts,
// and the model-level operations give their bare names.
void AbstractBuilder::typeDuplicate() { throw NotSupportedException("typeDuplicate is not supported"); }
// The parameters here and below are left unnamed because they are not used; the exception text
// names the operation but not the argument it was called with.
void AbstractBuilder::typePop() { throw NotSupportedException("typePop is not supported"); }
void AbstractBuilder::typeBool(uint32_t) { throw NotSupportedException("typeBool is not supported"); }
void AbstractBuilder::typeInt(uint32_t) { throw NotSupportedException("typeInt is not supported"); }
void AbstractBuilder::typeBoundedInt(uint32_t) { throw NotSupportedException("typeBoundedInt is not supported"); }
void AbstractBuilder::typeChannel(uint32_t) { throw NotSupportedException("typeChannel is not supported"); }
void AbstractBuilder::typeClock() { throw NotSupportedException("typeClock is not supported"); }
void AbstractBuilder::typeVoid() { throw NotSupportedException("typeVoid is not supported"); }
void AbstractBuilder::typeArrayOfSize(uint32_t) { throw NotSupportedException("typeArrayOfSize is not supported"); }
void AbstractBuilder::typeArrayOfType(uint32_t) { throw NotSupportedException("typeArrayOfType is not supported"); }
void AbstractBuilder::typeScalar(uint32_t) { throw NotSupportedException("typeScalar is not supported"); }
void AbstractBuilder::typeName(uint32_t, const char*) { throw NotSupportedException("typeName is not supported"); }
void AbstractBuilder::typeStruct(uint32_t, uint32_t) { throw NotSupportedException("typeStruct is not supported"); }
void AbstractBuilder::structField(const char*) { throw NotSupportedException("structField is not supported"); }
void AbstractBuilder::declTypeDef(const char*) { throw NotSupportedException("declTypeDef is not supported"); }
// The flag makes no difference here: a declaration with an initialiser and one without both throw.
void AbstractBuilder::declVar(const char*, bool) { throw NotSupportedException("declVar is not supported"); }
void AbstractBuilder::declInitialieserList(uint32_t) { throw NotSupportedException("declInitialieserList is not supported"); }
void AbstractBuilder::declFieldInit(const char*) { throw NotSupportedException("declFieldInit is not supported"); }
void AbstractBuilder::declExprList(uint32_t) { throw NotSupportedException("declExprList is not supported"); }
void AbstractBuilder::declProgress(bool) { throw NotSupportedException("declProgress is not supported"); }
void AbstractBuilder::declParameter(const char*, bool) { throw NotSupportedException("declParameter is not supported"); }
// The two halves of a begin/end pair throw independently. A builder that overrides the begin but
// not the end gets through the opening call and then fails at the closing one, so override such
// pairs together.
void AbstractBuilder::declFuncBegin(const char*) { throw NotSupportedException("declFuncBegin is not supported"); }
void AbstractBuilder::declFuncEnd() { throw NotSupportedException("declFuncEnd is not supported"); }
void AbstractBuilder::procBegin(const char*) { throw NotSupportedException("procBegin is not supported"); }
void AbstractBuilder::procEnd() { throw NotSupportedException("procEnd is not supported"); }
void AbstractBuilder::procState(const char*, bool) { throw NotSupportedException("procState is not supported"); }
void AbstractBuilder::procStateCommit(const char*) { throw NotSupportedException("procStateCommit is not supported"); }
void AbstractBuilder::procStateUrgent(const char*) { throw NotSupportedException("procStateUrgent is not supported"); }
void AbstractBuilder::procStateInit(const char*) { throw NotSupportedException("procStateInit is not supported"); }
void AbstractBuilder::procEdgeBegin(const char*, const char*, bool, const char*) { throw NotSupportedException("procEdgeBegin is not supported"); }
void AbstractBuilder::procEdgeEnd(const char*, const char*) { throw NotSupportedException("procEdgeEnd is not supported"); }
void AbstractBuilder::procSelect(const char*) { throw NotSupportedException("procSelect is not supported"); }
void AbstractBuilder::procGuard() { throw NotSupportedException("procGuard is not supported"); }
void AbstractBuilder::procSync(int32_t) { throw NotSupportedException("procSync is not supported"); }
void AbstractBuilder::procUpdate() { throw NotSupportedException("procUpdate is not supported"); }
void AbstractBuilder::procProb() { throw NotSupportedException("procProb is not supported"); }
void AbstractBuilder::procBranchpoint(const char*) { throw NotSupportedException("procBranchpoint is not supported"); }
// These two texts name the template operations, so what() alone does not tell a block from a
// template; the place of the call does.
void AbstractBuilder::blockBegin() { throw NotSupportedException("procBegin is not supported"); }
void AbstractBuilder::blockEnd() { throw NotSupportedException("procEnd is not supported"); }
void AbstractBuilder::emptyStatement() { throw NotSupportedException("emptyStatement is not supported"); }
void AbstractBuilder::forBegin() { throw NotSupportedException("forBegin is not supported"); }
void AbstractBuilder::forEnd() { throw NotSupportedException("forEnd is not supported"); }
void AbstractBuilder::iterationBegin(const char*) { throw NotSupportedException("iterationBegin is not supported"); }
void AbstractBuilder::iterationEnd(const char*) { throw NotSupportedException("iterationEnd is not supported"); }
void AbstractBuilder::whileBegin() { throw NotSupportedException("whileBegin is not supported"); }
void AbstractBuilder::whileEnd() { throw NotSupportedException("whileEnd is not supported"); }
void AbstractBuilder::doWhileBegin() { throw NotSupportedException("doWhileBegin is not supported"); }
void AbstractBuilder::doWhileEnd() { throw NotSupportedException("doWhileEnd is not supported"); }
void AbstractBuilder::ifBegin() { throw NotSupportedException("ifBegin is not supported"); }
void AbstractBuilder::ifElse() { throw NotSupportedException("ifElse is not supported"); }
void AbstractBuilder::ifEnd(bool) { throw NotSupportedException("ifEnd is not supported"); }
// The reserved statement operations get bodies like the rest, because they are pure virtual in the
// interface and a concrete builder would otherwise have to define them itself.
void AbstractBuilder::breakStatement() { throw NotSupportedException("breakStatement is not supported"); }
void AbstractBuilder::continueStatement() { throw NotSupportedException("continueStatement is not supported"); }
void AbstractBuilder::switchStatement() { throw NotSupportedException("switchStatement is not supported"); }
void AbstractBuilder::switchEnd() { throw NotSupportedException("switchEnd is not supported"); }
void AbstractBuilder::caseBegin() { throw NotSupportedException("caseBegin is not supported"); }
void AbstractBuilder::caseEnd() { throw NotSupportedException("caseEnd is not supported"); }
void AbstractBuilder::defaultBegin() { throw NotSupportedException("defaultBegin is not supported"); }
void AbstractBuilder::defaultEnd() { throw NotSupportedException("defaultEnd is not supported"); }
void AbstractBuilder::exprStatement() { throw NotSupportedException("exprStatement is not supported"); }
void AbstractBuilder::returnStatement(bool) { throw NotSupportedException("returnStatement is not supported"); }
void AbstractBuilder::assertStatement() { throw NotSupportedException("assertStatement is not supported"); }
void AbstractBuilder::exprFalse() { throw NotSupportedException("exprFalse is not supported"); }
void AbstractBuilder::exprTrue() { throw NotSupportedException("exprTrue is not supported"); }
void AbstractBuilder::exprId(const char*) { throw NotSupportedException("exprId is not supported"); }
void AbstractBuilder::exprNar(int32_t) { throw NotSupportedException("exprNar is not supported"); }
void AbstractBuilder::exprCallBegin() { throw NotSupportedException("exprCallBegin is not supported"); }
void AbstractBuilder::exprCallEnd(uint32_t) { throw NotSupportedException("exprCallEnd is not supported"); }
void AbstractBuilder::exprArray() { throw NotSupportedException("exprArray is not supported"); }
void AbstractBuilder::exprPostIncrement() { throw NotSupportedException("exprPostIncrement is not supported"); }
void AbstractBuilder::exprPreIncrement() { throw NotSupportedException("exprPreIncrement is not supported"); }
void AbstractBuilder::exprPostDecrement() { throw NotSupportedException("exprPostDecrement is not supported"); }
void AbstractBuilder::exprPreDecrement() { throw NotSupportedException("exprPreDecrement is not supported"); }
// Throws for whatever kind is passed. A builder that supports only some operators must override
// the method and reject the remaining kinds itself.
void AbstractBuilder::exprAssignment(Kind) { throw NotSupportedException("exprAssignment is not supported"); }
void AbstractBuilder::exprUnary(Kind) { throw NotSupportedException("exprUnary is not supported"); }
void AbstractBuilder::exprBinary(Kind) { throw NotSupportedException("exprBinary is not supported"); }
void AbstractBuilder::exprTernary(Kind, bool) { throw NotSupportedException("exprTernary is not supported"); }
void AbstractBuilder::exprInlineIf() { throw NotSupportedException("exprInlineIf is not supported"); }
void AbstractBuilder::exprComma() { throw NotSupportedException("exprComma is not supported"); }
void AbstractBuilder::exprDot(const char*) { throw NotSupportedException("exprDot is not supported"); }
void AbstractBuilder::exprDeadlock() { throw NotSupportedException("exprDeadlock is not supported"); }
void AbstractBuilder::exprForAllBegin(const char*) { throw NotSupportedException("exprForAllBegin is not supported"); }
void AbstractBuilder::exprForAllEnd(const char*) { throw NotSupportedException("exprForAllEnd is not supported"); }
void AbstractBuilder::exprExistsBegin(const char*) { throw NotSupportedException("exprExistsBegin is not supported"); }
void AbstractBuilder::exprExistsEnd(const char*) { throw NotSupportedException("exprExistsEnd is not supported"); }
void AbstractBuilder::exprSumBegin(const char*) { throw NotSupportedException("exprSumBegin is not supported"); }
void AbstractBuilder::exprSumEnd(const char*) { throw NotSupportedException("exprSumEnd is not supported"); }
// Throwing at the begin call stops a builder without instantiation support before it is given the
// arguments.
void AbstractBuilder::instantiationBegin(const char*, uint32_t, const char*) { throw NotSupportedException("instantiationBegin is not supported"); }
void AbstractBuilder::instantiationEnd(const char*, uint32_t, const char*, uint32_t) { throw NotSupportedException("instantiationEnd is not supported"); }
void AbstractBuilder::process(const char*) { throw NotSupportedException("process is not supported"); }
// From here on the text is the bare operation name, so code that searches what() for "is not
// supported" does not match these.
void AbstractBuilder::property() { throw NotSupportedException("property"); }
void AbstractBuilder::beforeUpdate() { throw NotSupportedException("beforeUpdate"); }
void AbstractBuilder::afterUpdate() { throw NotSupportedException("afterUpdate"); }
void AbstractBuilder::beginChanPriority() { throw NotSupportedException("beginChanPriority"); }
void AbstractBuilder::addChanPriority(char) { throw NotSupportedException("addChanPriority"); }
void AbstractBuilder::defaultChanPriority() { throw NotSupportedException("defaultChanPriority"); }
void AbstractBuilder::incProcPriority() { throw NotSupportedException("incProcPriority"); }
void AbstractBuilder::procPriority(const char*) { throw NotSupportedException("procPriority"); }
void AbstractBuilder::ssQueryBegin() { throw NotSupportedException("ssQueryBegin"); }
void AbstractBuilder::ssQueryEnd() { throw NotSupportedException("ssQueryEnd"); }

} // namespace NARV
