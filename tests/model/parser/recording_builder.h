// A builder that records every call with the span current at the call.
#ifndef VESKAR_TESTS_MODEL_PARSER_RECORDING_BUILDER_H
#define VESKAR_TESTS_MODEL_PARSER_RECORDING_BUILDER_H

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/parser/builder.h"

// Entries read "name(arg,arg)@start-end" with the span counted from the
// start of the text (the first position mark), "@null" for the null span.
// setPosition itself is not an entry: it only sets the span the next entry
// shows.  Errors are entries too ("error(text)@..."), and go to `errors`.
class RecordingBuilder : public NARV::ParserBuilder {
public:
    // Entries stay in call order and nothing here clears them, so a builder handed to a second
    // text appends to what the first one left.
    std::vector<std::string> log;
    std::vector<std::string> errors;  // messages only
    std::vector<std::string> marks;   // "position-base,offset,line,path"
    // Consulted at the moment of each isType call, so the names have to be filled in before the
    // text is scanned. Matching is exact and case-sensitive.
    std::set<std::string> typeNames;  // isType answers true for these
    // A call whose text (without span) is a key throws TypeException with
    // the value as message, after it is logged.
    std::map<std::string, std::string> failures;
    // Calls of these operations throw NotSupportedException.
    std::set<std::string> unsupported;
    // Off by default, because each identifier the scanner asks about would otherwise put an extra
    // entry between the parser's calls and change every expected log.
    bool logIsType = false;
    // The position of the first mark, subtracted whenever a position is printed. Scan positions
    // run on from one text to the next, so absolute numbers would depend on what was scanned
    // earlier in the same process.
    uint32_t base = 0;
    // A separate flag instead of a special value of base, since 0 is itself a possible position.
    bool haveBase = false;
    // Absolute positions, made relative only in span(). The initial pair, 0 and NULL_END, is the
    // null span, so a call recorded before the first setPosition shows "@null".
    uint32_t start = 0;
    uint32_t end = NARV::NULL_END;

    // Joins the log with single blanks and none at either end, which lets a test compare a whole
    // parse with one string such as "typeInt(0)@0-3 typePop@0-6".
    std::string joined() const
    {
        std::string text;
        for (const std::string& entry : log) {
            text += text.empty() ? "" : " ";
            text += entry;
        }
        return text;
    }

    void addPosition(uint32_t position, uint32_t offset, uint32_t line,
                     const std::string& path) override
    {
        // Only the first mark fixes the base. Later marks, one per line break or run of breaks,
        // must leave it alone, or the spans after a break would start again from zero.
        if (!haveBase) {
            base = position;
            haveBase = true;
        }
        marks.push_back(std::to_string(position - base) + "," + std::to_string(offset) + ","
                        + std::to_string(line) + "," + path);
    }
    void setPosition(uint32_t s, uint32_t e) override
    {
        // The span stays in force until the next call, so several entries in a row can carry the
        // same one.
        start = s;
        end = e;
    }
    void handleError(const std::string& message) override
    {
        // Written directly and not through record(), so neither `failures` nor `unsupported` can
        // make the reporting of an error throw.
        errors.push_back(message);
        log.push_back("error(" + message + ")" + span());
    }
    void handleWarning(const std::string& message) override
    {
        // Warnings are kept in the log alone; an empty `errors` therefore does not rule them out.
        log.push_back("warning(" + message + ")" + span());
    }
    bool isType(const char* name) override
    {
        // These entries have no span, unlike those made by record(), so expected logs list them as
        // plain "isType(x)".
        if (logIsType) {
            log.push_back(std::string("isType(") + name + ")");
        }
        return typeNames.count(name) != 0;
    }

    // The overrides from here on keep no state of their own: each passes its name and arguments to
    // record(), which logs the call and may then throw. A new override must pass its arguments in
    // signature order, because expected logs and the keys of `failures` depend on that order.
    void typeDuplicate() override { record("typeDuplicate"); }
    void typePop() override { record("typePop"); }
    void typeBool(uint32_t p) override { record("typeBool", p); }
    void typeInt(uint32_t p) override { record("typeInt", p); }
    void typeBoundedInt(uint32_t p) override { record("typeBoundedInt", p); }
    void typeChannel(uint32_t p) override { record("typeChannel", p); }
    void typeClock() override { record("typeClock"); }
    void typeVoid() override { record("typeVoid"); }
    void typeArrayOfSize(uint32_t n) override { record("typeArrayOfSize", n); }
    void typeArrayOfType(uint32_t n) override { record("typeArrayOfType", n); }
    void typeScalar(uint32_t p) override { record("typeScalar", p); }
    void typeName(uint32_t p, const char* name) override { record("typeName", p, name); }
    void typeStruct(uint32_t p, uint32_t n) override { record("typeStruct", p, n); }
    void structField(const char* name) override { record("structField", name); }
    void declTypeDef(const char* name) override { record("declTypeDef", name); }
    // Flags are printed as 1 or 0: "const N 5;" declares N with an initialiser and gives
    // declVar(N,1), while "int x;" gives declVar(x,0).
    void declVar(const char* name, bool init) override { record("declVar", name, init); }
    void declInitialieserList(uint32_t n) override { record("declInitialieserList", n); }
    void declFieldInit(const char* name) override { record("declFieldInit", name); }
    void declExprList(uint32_t n) override { record("declExprList", n); }
    void declProgress(bool guard) override { record("declProgress", guard); }
    void declParameter(const char* name, bool ref) override { record("declParameter", name, ref); }
    void declFuncBegin(const char* name) override { record("declFuncBegin", name); }
    void declFuncEnd() override { record("declFuncEnd"); }
    void procBegin(const char* name) override { record("procBegin", name); }
    void procEnd() override { record("procEnd"); }
    void procState(const char* name, bool inv) override { record("procState", name, inv); }
    void procStateCommit(const char* name) override { record("procStateCommit", name); }
    void procStateUrgent(const char* name) override { record("procStateUrgent", name); }
    void procStateInit(const char* name) override { record("procStateInit", name); }
    void procEdgeBegin(const char* from, const char* to, bool control, const char* action) override
    {
        record("procEdgeBegin", from, to, control, action);
    }
    void procEdgeEnd(const char* from, const char* to) override { record("procEdgeEnd", from, to); }
    void procSelect(const char* name) override { record("procSelect", name); }
    void procGuard() override { record("procGuard"); }
    void procSync(int32_t direction) override { record("procSync", direction); }
    void procUpdate() override { record("procUpdate"); }
    void procProb() override { record("procProb"); }
    void procBranchpoint(const char* name) override { record("procBranchpoint", name); }
    void blockBegin() override { record("blockBegin"); }
    void blockEnd() override { record("blockEnd"); }
    void emptyStatement() override { record("emptyStatement"); }
    void forBegin() override { record("forBegin"); }
    void forEnd() override { record("forEnd"); }
    void iterationBegin(const char* name) override { record("iterationBegin", name); }
    void iterationEnd(const char* name) override { record("iterationEnd", name); }
    void whileBegin() override { record("whileBegin"); }
    void whileEnd() override { record("whileEnd"); }
    void doWhileBegin() override { record("doWhileBegin"); }
    void doWhileEnd() override { record("doWhileEnd"); }
    void ifBegin() override { record("ifBegin"); }
    void ifElse() override { record("ifElse"); }
    void ifEnd(bool hasElse) override { record("ifEnd", hasElse); }
    void breakStatement() override { record("breakStatement"); }
    void continueStatement() override { record("continueStatement"); }
    void switchStatement() override { record("switchStatement"); }
    void switchEnd() override { record("switchEnd"); }
    void caseBegin() override { record("caseBegin"); }
    void caseEnd() override { record("caseEnd"); }
    void defaultBegin() override { record("defaultBegin"); }
    void defaultEnd() override { record("defaultEnd"); }
    void exprStatement() override { record("exprStatement"); }
    void returnStatement(bool value) override { record("returnStatement", value); }
    void assertStatement() override { record("assertStatement"); }
    void exprFalse() override { record("exprFalse"); }
    void exprTrue() override { record("exprTrue"); }
    void exprId(const char* name) override { record("exprId", name); }
    void exprNar(int32_t value) override { record("exprNar", value); }
    void exprCallBegin() override { record("exprCallBegin"); }
    void exprCallEnd(uint32_t n) override { record("exprCallEnd", n); }
    void exprArray() override { record("exprArray"); }
    void exprPostIncrement() override { record("exprPostIncrement"); }
    void exprPreIncrement() override { record("exprPreIncrement"); }
    void exprPostDecrement() override { record("exprPostDecrement"); }
    void exprPreDecrement() override { record("exprPreDecrement"); }
    // Kinds are logged as numbers, so expected logs hold the values of the enumeration: "x < 5"
    // ends in exprBinary(20), and joining two conditions gives exprBinary(10). Renumbering the
    // enumeration changes those logs.
    void exprAssignment(NARV::Kind k) override { record("exprAssignment", int(k)); }
    void exprUnary(NARV::Kind k) override { record("exprUnary", int(k)); }
    void exprBinary(NARV::Kind k) override { record("exprBinary", int(k)); }
    void exprTernary(NARV::Kind k, bool first) override { record("exprTernary", int(k), first); }
    void exprInlineIf() override { record("exprInlineIf"); }
    void exprComma() override { record("exprComma"); }
    void exprDot(const char* name) override { record("exprDot", name); }
    void exprDeadlock() override { record("exprDeadlock"); }
    void exprForAllBegin(const char* name) override { record("exprForAllBegin", name); }
    void exprForAllEnd(const char* name) override { record("exprForAllEnd", name); }
    void exprExistsBegin(const char* name) override { record("exprExistsBegin", name); }
    void exprExistsEnd(const char* name) override { record("exprExistsEnd", name); }
    void exprSumBegin(const char* name) override { record("exprSumBegin", name); }
    void exprSumEnd(const char* name) override { record("exprSumEnd", name); }
    void instantiationBegin(const char* name, uint32_t params, const char* templ) override
    {
        record("instantiationBegin", name, params, templ);
    }
    void instantiationEnd(const char* name, uint32_t params, const char* templ,
                          uint32_t args) override
    {
        record("instantiationEnd", name, params, templ, args);
    }
    void process(const char* name) override { record("process", name); }
    void done() override { record("done"); }
    void property() override { record("property"); }
    void beforeUpdate() override { record("beforeUpdate"); }
    void afterUpdate() override { record("afterUpdate"); }
    void beginChanPriority() override { record("beginChanPriority"); }
    void addChanPriority(char separator) override { record("addChanPriority", separator); }
    void defaultChanPriority() override { record("defaultChanPriority"); }
    void incProcPriority() override { record("incProcPriority"); }
    void procPriority(const char* name) override { record("procPriority", name); }
    void ssQueryBegin() override { record("ssQueryBegin"); }
    void ssQueryEnd() override { record("ssQueryEnd"); }

private:
    // Formats the current span relative to base. With base 100, start 104 and end 108 the result
    // is "@4-8".
    std::string span() const
    {
        // Both halves have to match, as a real span may also start at position 0. The test comes
        // before the subtraction, which would turn the null span into meaningless numbers.
        if (start == 0 && end == NARV::NULL_END) {
            return "@null";
        }
        // The subtraction is unsigned, so it needs a base no larger than start; a position before
        // the first mark would wrap to a huge number.
        return "@" + std::to_string(start - base) + "-" + std::to_string(end - base);
    }

    // Text is written as it stands, without quotes or escapes, so a comma inside a name could not
    // be told from the comma between arguments.
    static void put(std::ostringstream& out, const char* s) { out << s; }
    static void put(std::ostringstream& out, bool b) { out << (b ? 1 : 0); }
    static void put(std::ostringstream& out, char c) { out << c; }
    // Takes the remaining argument types, here the signed and unsigned integers; the overloads
    // above win for an exact match.
    template <typename T>
    static void put(std::ostringstream& out, T value) { out << value; }

    // Builds the text of one call, logs it with the current span and then throws if the test asked
    // for that. Arguments are turned into text before it returns, so no pointer to a caller's name
    // is kept.
    template <typename... Args>
    void record(const char* name, Args... args)
    {
        std::ostringstream call;
        call << name;
        // A call without arguments gets no parentheses at all, as in "typePop". The fold below
        // runs from left to right, so arguments appear in the order given, and `first` suppresses
        // the comma before the first one.
        if (sizeof...(args) > 0) {
            call << "(";
            bool first = true;
            ((call << (first ? "" : ","), put(call, args), first = false), ...);
            call << ")";
        }
        // The text without the span is kept separately because it is also the key for `failures`,
        // which lets a test name a call without knowing where it occurs.
        std::string text = call.str();
        // Logging comes before both throws, so the call that fails is still the last entry seen at
        // that point.
        log.push_back(text + span());
        // Matched on the bare operation name, so every call of it throws whatever its arguments.
        // This is checked first and wins when `failures` has a matching entry too.
        if (unsupported.count(name) != 0) {
            throw NARV::NotSupportedException(name);
        }
        // Matched on the full text: the key "exprId(x)" makes that call throw and leaves exprId(y)
        // alone. The entry is not removed, so the same call throws each time it comes.
        auto failure = failures.find(text);
        if (failure != failures.end()) {
            throw NARV::TypeException(failure->second);
        }
    }
};

#endif
