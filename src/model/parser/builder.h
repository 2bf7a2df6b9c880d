// The callback interface through which the model readers describe a model.
#ifndef VESKAR_MODEL_PARSER_BUILDER_H
#define VESKAR_MODEL_PARSER_BUILDER_H

#include <cstdint>
#include <string>

#include "model/exceptions.h"
#include "model/kind.h"

#if defined(__GNUC__)
// The two numbers are argument positions counted from 1, naming the format string and the first
// value it formats. The compiler can then compare the conversions with the arguments at each call,
// for example a "%d" given a string.
#define NARV_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
// Other compilers get an empty expansion: the declarations stay valid, but mismatched format
// arguments are not reported through this attribute.
#define NARV_PRINTF(fmt, args)
#endif

namespace NARV {

// Prefix bits of the type operations.  The grammar passes 0, 1, 2, 4, 6
// and 8.
enum TypePrefix : uint32_t {
    // The values are bits to be tested with "&", not alternatives to be compared. PREFIX_NONE has
    // no bit set, so it can be recognised only by comparing with 0.
    PREFIX_NONE = 0,
    PREFIX_CONST = 1,
    PREFIX_URGENT = 2,
    PREFIX_BROADCAST = 4,
    // The union of the two bits, 2 | 4 = 6. A test such as prefix & PREFIX_URGENT therefore holds
    // for 2 and for 6, while prefix == PREFIX_URGENT misses the second.
    PREFIX_URGENT_BROADCAST = 6,
    PREFIX_META = 8
};

// Direction of a synchronisation passed to procSync.
enum SyncDirection : int32_t {
    // procSync takes a plain int32_t, to which these enumerators convert implicitly. Going back to
    // SyncDirection needs a cast.
    SYNC_RECEIVE = 0, // '?'
    SYNC_SEND = 1     // '!'
};

// Null span end: nodes made without a source position carry {0, NULL_END}.
constexpr uint32_t NULL_END = 0xFFFFFFFFu;

// A stack protocol: operands, element types and bodies are what earlier
// calls pushed; the parser passes only names, counts, kinds and flags, and
// calls setPosition with the span of the construct before every other
// operation.  Names are valid only during the call.
class ParserBuilder {
public:
    // Virtual, so that a builder can be deleted through a ParserBuilder pointer and its own
    // destructor still runs.
    virtual ~ParserBuilder() = default;

    // Position marks, spans and reports.
    virtual void addPosition(uint32_t position, uint32_t offset, uint32_t line,
                             const std::string& path) = 0;
    virtual void setPosition(uint32_t start, uint32_t end) = 0;
    // Takes a finished text, not a format, so percent signs in it have no special meaning.
    virtual void handleError(const std::string& message) = 0;
    virtual void handleWarning(const std::string& message) = 0;
    // The one operation that returns a value. Through it the builder's knowledge of names flows
    // back to the caller; everything else goes from the caller to the builder.
    virtual bool isType(const char* name) = 0;

    // Types.
    virtual void typeDuplicate() = 0;
    virtual void typePop() = 0;
    virtual void typeBool(uint32_t prefix) = 0;
    virtual void typeInt(uint32_t prefix) = 0;
    // The bounds are not parameters: as operands, they come from what earlier calls pushed.
    virtual void typeBoundedInt(uint32_t prefix) = 0;
    virtual void typeChannel(uint32_t prefix) = 0;
    virtual void typeClock() = 0;
    virtual void typeVoid() = 0;
    virtual void typeArrayOfSize(uint32_t n) = 0;
    virtual void typeArrayOfType(uint32_t n) = 0;
    virtual void typeScalar(uint32_t prefix) = 0;
    virtual void typeName(uint32_t prefix, const char* name) = 0;
    // The count tells the builder how many of the fields described earlier belong to this struct;
    // without it, the fields of an enclosing struct could not be told apart.
    virtual void typeStruct(uint32_t prefix, uint32_t fields) = 0;
    virtual void structField(const char* name) = 0;

    // Declarations.
    virtual void declTypeDef(const char* name) = 0;
    // The flag says whether an initialiser was pushed for this variable. A builder must not take
    // one from its stack when it is false, or it would consume something that belongs to another
    // construct.
    virtual void declVar(const char* name, bool hasInitialiser) = 0;
    // An override has to repeat this exact spelling; marking it override makes the compiler reject
    // a differing name.
    virtual void declInitialieserList(uint32_t n) = 0;
    virtual void declFieldInit(const char* name) = 0;
    virtual void declExprList(uint32_t n) = 0;
    virtual void declProgress(bool hasGuard) = 0;
    virtual void declParameter(const char* name, bool byReference) = 0;
    virtual void declFuncBegin(const char* name) = 0;
    virtual void declFuncEnd() = 0;

    // Templates and edges.
    virtual void procBegin(const char* name) = 0;
    virtual void procEnd() = 0;
    // As in declVar, the flag decides whether an expression on the stack belongs to this call.
    virtual void procState(const char* name, bool hasInvariant) = 0;
    virtual void procStateCommit(const char* name) = 0;
    virtual void procStateUrgent(const char* name) = 0;
    virtual void procStateInit(const char* name) = 0;
    virtual void procEdgeBegin(const char* from, const char* to, bool controllable,
                               const char* actionName) = 0;
    virtual void procEdgeEnd(const char* from, const char* to) = 0;
    virtual void procSelect(const char* name) = 0;
    virtual void procGuard() = 0;
    virtual void procSync(int32_t direction) = 0;
    virtual void procUpdate() = 0;
    virtual void procProb() = 0;
    virtual void procBranchpoint(const char* name) = 0;

    // Statements.
    virtual void blockBegin() = 0;
    virtual void blockEnd() = 0;
    virtual void emptyStatement() = 0;
    virtual void forBegin() = 0;
    virtual void forEnd() = 0;
    virtual void iterationBegin(const char* name) = 0;
    virtual void iterationEnd(const char* name) = 0;
    virtual void whileBegin() = 0;
    virtual void whileEnd() = 0;
    virtual void doWhileBegin() = 0;
    virtual void doWhileEnd() = 0;
    virtual void ifBegin() = 0;
    virtual void ifElse() = 0;
    // Tells one pushed body from two: with hasElse true, the else branch has to be taken off as
    // well as the first branch.
    virtual void ifEnd(bool hasElse) = 0;
    virtual void breakStatement() = 0;    // reserved, never called
    virtual void continueStatement() = 0; // reserved, never called
    virtual void switchStatement() = 0;   // reserved, never called
    virtual void switchEnd() = 0;         // reserved, never called
    virtual void caseBegin() = 0;         // reserved, never called
    virtual void caseEnd() = 0;           // reserved, never called
    virtual void defaultBegin() = 0;      // reserved, never called
    virtual void defaultEnd() = 0;        // reserved, never called
    virtual void exprStatement() = 0;
    // With hasValue false there is no expression to consume for the return.
    virtual void returnStatement(bool hasValue) = 0;
    virtual void assertStatement() = 0;

    // Expressions.
    virtual void exprFalse() = 0;
    virtual void exprTrue() = 0;
    virtual void exprId(const char* name) = 0;
    virtual void exprNar(int32_t value) = 0;
    virtual void exprCallBegin() = 0;
    // The count has to be passed because a CALL has no operand number fixed by its kind; arityOf
    // reads it from the value stored in the node.
    virtual void exprCallEnd(uint32_t n) = 0;
    virtual void exprArray() = 0;
    virtual void exprPostIncrement() = 0;
    virtual void exprPreIncrement() = 0;
    virtual void exprPostDecrement() = 0;
    virtual void exprPreDecrement() = 0;
    // One method serves the whole assignment family, with the kind telling plain from compound
    // forms; isAssignment accepts the range ASSIGN to SHIFT_RIGHT_ASSIGN, 40 to 50.
    virtual void exprAssignment(Kind kind) = 0;
    virtual void exprUnary(Kind kind) = 0;
    virtual void exprBinary(Kind kind) = 0;
    // arityOf gives three operands to CONTROL_T_TWO and INLINE_IF, and the latter has its own
    // operation below.
    virtual void exprTernary(Kind kind, bool firstImplicit) = 0;
    virtual void exprInlineIf() = 0;
    virtual void exprComma() = 0;
    // The field arrives as a name, not as a pushed operand, which agrees with arityOf giving DOT a
    // single operand.
    virtual void exprDot(const char* name) = 0;
    virtual void exprDeadlock() = 0;
    // Both halves of a quantifier carry the name. The pointer given here is no longer valid when
    // the end call comes, so the end receives it again; a builder that needs it in between must
    // copy the characters.
    virtual void exprForAllBegin(const char* name) = 0;
    virtual void exprForAllEnd(const char* name) = 0;
    virtual void exprExistsBegin(const char* name) = 0;
    virtual void exprExistsEnd(const char* name) = 0;
    virtual void exprSumBegin(const char* name) = 0;
    virtual void exprSumEnd(const char* name) = 0;

    // Instantiation, system line, properties, priorities, queries.
    virtual void instantiationBegin(const char* name, uint32_t parameters,
                                    const char* templateName) = 0;
    // Repeats the values of the begin call and adds the number of arguments, whose expressions are
    // among what was pushed before this call.
    virtual void instantiationEnd(const char* name, uint32_t parameters,
                                  const char* templateName, uint32_t arguments) = 0;
    virtual void process(const char* name) = 0;
    virtual void done() = 0;
    virtual void property() = 0;
    virtual void beforeUpdate() = 0;
    virtual void afterUpdate() = 0;
    virtual void beginChanPriority() = 0;
    virtual void addChanPriority(char separator) = 0;
    virtual void defaultChanPriority() = 0;
    virtual void incProcPriority() = 0;
    virtual void procPriority(const char* name) = 0;
    virtual void ssQueryBegin() = 0;
    virtual void ssQueryEnd() = 0;
};

// Formats like printf into a 256-byte buffer, so the text is cut to 255
// characters.  Every report of the reporting overloads and of the parser
// goes through it.
std::string formatMessage(const char* format, ...) NARV_PRINTF(1, 2);

// Default builder: keeps the current span, answers no type names, ignores
// done(), and throws NotSupportedException for every other operation except
// the three reporting hooks, which stay abstract.
class AbstractBuilder : public ParserBuilder {
public:
    // Until the first setPosition the span is the null span, so anything stamped earlier is marked
    // as having no source position.
    AbstractBuilder() : position{0, NULL_END} {}

    // Together with isType and done, these are the inherited operations that can be called without
    // an override and do not throw.
    void setPosition(uint32_t start, uint32_t end) override;
    bool isType(const char* name) override;
    void done() override;

    // The printf-style reporting overloads; a message that is data, not a
    // format, must be passed as the argument of "%s".
    using ParserBuilder::handleError;
    using ParserBuilder::handleWarning;
    // Not virtual; the using declarations above keep the string hooks visible beside it. A string
    // literal prefers this overload to a conversion to std::string, so it is read as a format. The
    // positions are 2 and 3 because the implicit this counts as the first argument. A subclass
    // that overrides the string hook hides this overload for calls through its own type unless it
    // repeats the using declaration.
    void handleError(const char* format, ...) NARV_PRINTF(2, 3);
    void handleWarning(const char* format, ...) NARV_PRINTF(2, 3);

    // An operation added to ParserBuilder also needs a declaration here and a throwing body in the
    // source file; otherwise it stays pure virtual, and existing builders that lack it can no
    // longer be instantiated.
    void typeDuplicate() override;
    void typePop() override;
    void typeBool(uint32_t prefix) override;
    void typeInt(uint32_t prefix) override;
    void typeBoundedInt(uint32_t prefix) override;
    void typeChannel(uint32_t prefix) override;
    void typeClock() override;
    void typeVoid() override;
    void typeArrayOfSize(uint32_t n) override;
    void typeArrayOfType(uint32_t n) override;
    void typeScalar(uint32_t prefix) override;
    void typeName(uint32_t prefix, const char* name) override;
    void typeStruct(uint32_t prefix, uint32_t fields) override;
    void structField(const char* name) override;
    void declTypeDef(const char* name) override;
    void declVar(const char* name, bool hasInitialiser) override;
    void declInitialieserList(uint32_t n) override;
    void declFieldInit(const char* name) override;
    void declExprList(uint32_t n) override;
    void declProgress(bool hasGuard) override;
    void declParameter(const char* name, bool byReference) override;
    void declFuncBegin(const char* name) override;
    void declFuncEnd() override;
    void procBegin(const char* name) override;
    void procEnd() override;
    void procState(const char* name, bool hasInvariant) override;
    void procStateCommit(const char* name) override;
    void procStateUrgent(const char* name) override;
    void procStateInit(const char* name) override;
    void procEdgeBegin(const char* from, const char* to, bool controllable,
                       const char* actionName) override;
    void procEdgeEnd(const char* from, const char* to) override;
    void procSelect(const char* name) override;
    void procGuard() override;
    void procSync(int32_t direction) override;
    void procUpdate() override;
    void procProb() override;
    void procBranchpoint(const char* name) override;
    void blockBegin() override;
    void blockEnd() override;
    void emptyStatement() override;
    void forBegin() override;
    void forEnd() override;
    void iterationBegin(const char* name) override;
    void iterationEnd(const char* name) override;
    void whileBegin() override;
    void whileEnd() override;
    void doWhileBegin() override;
    void doWhileEnd() override;
    void ifBegin() override;
    void ifElse() override;
    void ifEnd(bool hasElse) override;
    void breakStatement() override;
    void continueStatement() override;
    void switchStatement() override;
    void switchEnd() override;
    void caseBegin() override;
    void caseEnd() override;
    void defaultBegin() override;
    void defaultEnd() override;
    void exprStatement() override;
    void returnStatement(bool hasValue) override;
    void assertStatement() override;
    void exprFalse() override;
    void exprTrue() override;
    void exprId(const char* name) override;
    void exprNar(int32_t value) override;
    void exprCallBegin() override;
    void exprCallEnd(uint32_t n) override;
    void exprArray() override;
    void exprPostIncrement() override;
    void exprPreIncrement() override;
    void exprPostDecrement() override;
    void exprPreDecrement() override;
    void exprAssignment(Kind kind) override;
    void exprUnary(Kind kind) override;
    void exprBinary(Kind kind) override;
    void exprTernary(Kind kind, bool firstImplicit) override;
    void exprInlineIf() override;
    void exprComma() override;
    void exprDot(const char* name) override;
    void exprDeadlock() override;
    void exprForAllBegin(const char* name) override;
    void exprForAllEnd(const char* name) override;
    void exprExistsBegin(const char* name) override;
    void exprExistsEnd(const char* name) override;
    void exprSumBegin(const char* name) override;
    void exprSumEnd(const char* name) override;
    void instantiationBegin(const char* name, uint32_t parameters,
                            const char* templateName) override;
    void instantiationEnd(const char* name, uint32_t parameters,
                          const char* templateName, uint32_t arguments) override;
    void process(const char* name) override;
    void property() override;
    void beforeUpdate() override;
    void afterUpdate() override;
    void beginChanPriority() override;
    void addChanPriority(char separator) override;
    void defaultChanPriority() override;
    void incProcPriority() override;
    void procPriority(const char* name) override;
    void ssQueryBegin() override;
    void ssQueryEnd() override;

protected:
    // The current span; subclasses stamp what they create with it.
    struct Position {
        // Unsigned, unlike the int32_t members of position_t, so copying a span into a node
        // converts both values.
        uint32_t start;
        // Compare with NULL_END to find a missing end; a test for a negative value never succeeds
        // on this unsigned field. NULL_END has the same 32 bits as the -1 that position_t uses for
        // an end that is not recorded.
        uint32_t end;
    } position;
};

} // namespace NARV

#endif
