/* LALR(1) grammar of the modelling language and of the property language.
 *
 * The grammar builds nothing itself: every reduction that means something
 * calls the builder of the current parse, after setPosition with the span
 * of the construct.  Operands are reduced before their operator, so the
 * builder sees expressions and types in postfix order.
 *
 * Syntax error messages are made from the parser's tables (expected tokens
 * in symbol order), so the order of the token declarations below is part of
 * the messages and must not change.
 */

%require "3.8"
%define api.prefix {narv_}
%define parse.error custom
%define api.value.type {NarvValue}
%define api.location.type {NarvSpan}
%locations

%code requires {
#include <cstdint>
#include <string>

// The text of an identifier token: a place in the scanner's text pool,
// which holds every identifier of the current parse.  The value stack is
// plain data, so that a parse neither builds nor copies strings in it.
struct NarvText {
    uint32_t start;
    // The pointer holds until the scanner reads the next identifier.
    const char* c_str() const;
};

struct NarvValue {
    int32_t number;
    NarvText text;
};

struct NarvSpan {
    uint32_t start;
    uint32_t end;
};

// A reduced rule spans its symbols; an empty rule is the empty span at the
// end of the symbol before it.
#define NARV_LLOC_DEFAULT(Current, Rhs, N)                      \
    do {                                                        \
        if (N) {                                                \
            (Current).start = YYRHSLOC(Rhs, 1).start;           \
            (Current).end = YYRHSLOC(Rhs, N).end;               \
        } else {                                                \
            (Current).start = (Current).end = YYRHSLOC(Rhs, 0).end; \
        }                                                       \
    } while (0)
#define YYLLOC_DEFAULT NARV_LLOC_DEFAULT
}

%code {
#include <utility>

#include "model/parser/parser.h"
#include "model/parser/state.h"

const char* NarvText::c_str() const
{
    return narvparse::state.texts.c_str() + start;
}

// The parse stacks hold 200 entries and never grow.
#define YYINITDEPTH 200
#define YYMAXDEPTH 200

int narv_lex();
static void narv_error(const char* message);

namespace {

using narvparse::state;

NARV::ParserBuilder* builder() { return state.builder; }

NarvSpan span(const NarvSpan& from, const NarvSpan& to) { return NarvSpan{from.start, to.end}; }

// One builder operation: setPosition with the span, then the operation.  A
// TypeException it raises is reported at that span and the caller skips the
// rest of its action; the reduction completes all the same.
template <typename Operation>
bool call(const NarvSpan& at, Operation&& operation)
{
    builder()->setPosition(at.start, at.end);
    try {
        operation();
        return true;
    } catch (const NARV::TypeException& e) {
        builder()->handleError(NARV::formatMessage("%s", e.what()));
        return false;
    }
}

#define CALL(at, op) call((at), [&] { builder()->op; })

uint32_t& dimensionCounter()
{
    if (state.dimensions.empty()) {
        state.dimensions.push_back(0);
    }
    return state.dimensions.back();
}

} // namespace
}

/* Tokens, in the parser's symbol order. */
%token T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND T_ASSXOR T_ASSLSHIFT T_ASSRSHIFT
%token T_EXCLAM T_INCREMENT T_DECREMENT
%token T_PLUS T_MINUS T_MULT T_DIV T_MOD T_OR T_XOR T_LSHIFT T_RSHIFT
%token T_BOOL_AND T_BOOL_OR T_KW_AND T_KW_OR T_KW_IMPLY T_KW_NOT
%token T_SUP T_FORALL T_EXISTS T_SUM
%token T_LT T_LEQ T_EQ T_NEQ T_GEQ T_GT
%token T_FOR T_WHILE T_DO T_BREAK T_CONTINUE T_SWITCH T_IF T_ELSE T_CASE T_DEFAULT T_RETURN T_ASSERT
%token T_PRIORITY T_TYPEDEF T_STRUCT T_CONST T_OLDCONST T_URGENT T_BROADCAST T_TRUE T_FALSE T_META
%token T_SYSTEM T_PROCESS T_STATE T_COMMIT T_INIT T_TRANS T_SELECT T_GUARD T_SYNC T_ASSIGN
%token T_BEFORE T_AFTER T_PROGRESS T_ARROW T_UNCONTROL_ARROW
%token T_DEADLOCK T_EF T_EG T_AF T_AG T_LEADSTO T_RESULTSET T_EF_PLUS T_AG_PLUS T_EF_MULT T_AG_MULT
%token T_CONTROL T_MIN_START T_MAX_START T_CONTROL_T T_ERROR
%token <text> T_ID T_TYPENAME
%token <number> T_NAT
%token T_BOOL T_INT T_CHAN T_CLOCK T_VOID T_SCALAR
%token T_NEW T_NEW_DECLARATION T_NEW_LOCAL_DECL T_NEW_INST T_NEW_SYSTEM T_NEW_PARAMETERS
%token T_NEW_INVARIANT T_NEW_GUARD T_NEW_SYNC T_NEW_ASSIGN T_NEW_SELECT
%token T_OLD T_OLD_DECLARATION T_OLD_LOCAL_DECL T_OLD_INST T_OLD_PARAMETERS T_OLD_INVARIANT
%token T_OLD_GUARD T_OLD_ASSIGN
%token T_PROPERTY T_EXPRESSION T_EXPRESSION_LIST T_XTA_PROCESS T_PROBABILITY
%token 'A' 'U' 'W' '?' ':' '&'
%token T_MAX T_MIN UOPERATOR
%token '(' ')' '[' ']' '.' '\'' ';' ',' '{' '}' '\n'

/* Precedence, from the loosest to the tightest. */
%left T_LEADSTO
%right T_AG T_EF T_EG T_AF T_AG_MULT T_EF_MULT T_FORALL T_EXISTS T_SUM
%left T_KW_OR T_KW_IMPLY
%left T_KW_AND
%right T_KW_NOT
%right T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND T_ASSXOR T_ASSLSHIFT T_ASSRSHIFT
%right '?' ':'
%left T_BOOL_OR
%left T_BOOL_AND
%left T_OR
%left T_XOR
%left '&'
%left T_EQ T_NEQ
%left T_LT T_LEQ T_GEQ T_GT
%left T_MIN T_MAX
%left T_LSHIFT T_RSHIFT
%left T_PLUS T_MINUS
%left T_MULT T_DIV T_MOD
%right T_EXCLAM T_INCREMENT T_DECREMENT UOPERATOR
%left '(' ')' '[' ']' '.' '\''

%type <text> Id NonTypeId
%type <number> TypePrefix VarInit ParameterList FieldInitList FieldDeclIdList FieldDecl FieldDeclList
%type <number> ArgList ExpressionList OptionalInstanceParameterList AssignOp UnaryOp ArrayDeclBegin

/* The dangling else goes to the nearest if; the name A followed by '['
   always begins A[ p U q ] or A[ p W q ]. */
%expect 2

%start Start

%%

Start:
          T_NEW XTA                     { CALL(@2, done()); }
        | T_NEW_DECLARATION Declarations
        | T_NEW_LOCAL_DECL ProcLocalDeclList
        | T_NEW_INST Declarations
        | T_NEW_SYSTEM XTA
        | T_NEW_PARAMETERS ParameterList
        | T_NEW_INVARIANT Expression
        | T_NEW_SELECT SelectList
        | T_NEW_GUARD Expression        { CALL(@2, procGuard()); }
        | T_NEW_SYNC SyncExpr
        | T_NEW_ASSIGN ExprList         { CALL(@2, procUpdate()); }
        | T_PROBABILITY Expression      { CALL(@2, procProb()); }
        | T_PROPERTY PropertyList
        | T_EXPRESSION Expression
        | T_EXPRESSION_LIST ExprList
        | T_XTA_PROCESS ProcDecl
        | T_OLD OldXTA                  { CALL(@2, done()); }
        | T_OLD_DECLARATION OldDeclaration
        | T_OLD_LOCAL_DECL OldVarDeclList
        | T_OLD_INST Instantiations
        | T_OLD_PARAMETERS OldProcParamList
        | T_OLD_INVARIANT OldInvariant
        | T_OLD_GUARD OldGuardList      { CALL(@2, procGuard()); }
        | T_OLD_ASSIGN ExprList         { CALL(@2, procUpdate()); }
        ;

/*********************************************************************
 * Top level of a model
 */

XTA:
          Declarations System
        ;

System:
          SysDecl Progress
        ;

SysDecl:
          T_SYSTEM ProcessList ';'
        | T_SYSTEM error ';'
        ;

ProcessList:
          NonTypeId                     { CALL(@1, process($1.c_str())); }
        | ProcessList ',' NonTypeId     { CALL(@3, process($3.c_str())); }
        | ProcessList ProcLessThan NonTypeId { CALL(@3, process($3.c_str())); }
        ;

ProcLessThan:
          T_LT                          { CALL(@1, incProcPriority()); }
        ;

Progress:
          %empty
        | T_PROGRESS '{' ProgressMeasureList '}'
        ;

ProgressMeasureList:
          %empty
        | ProgressMeasureList Expression ':' Expression ';' { CALL(span(@2, @4), declProgress(true)); }
        | ProgressMeasureList Expression ';' { CALL(@2, declProgress(false)); }
        ;

/*********************************************************************
 * Declarations
 */

Declarations:
          %empty
        | Declarations FunctionDecl
        | Declarations VariableDecl
        | Declarations TypeDecl
        | Declarations ProcDecl
        | Declarations BeforeUpdateDecl
        | Declarations AfterUpdateDecl
        | Declarations Instantiation
        | Declarations PriorityDecl
        | error ';'
        ;

BeforeUpdateDecl:
          T_BEFORE '{' ExprList '}'     { CALL(@3, beforeUpdate()); }
        ;

AfterUpdateDecl:
          T_AFTER '{' ExprList '}'      { CALL(@3, afterUpdate()); }
        ;

Instantiation:
          NonTypeId OptionalInstanceParameterList T_ASSIGNMENT NonTypeId '('
                { CALL(span(@1, @4), instantiationBegin($1.c_str(), $2, $4.c_str())); }
          ArgList ')' ';'
                { CALL(@$, instantiationEnd($1.c_str(), $2, $4.c_str(), $7)); }
        ;

/* The instantiation list of an old model, between its declarations and
   its system line. */
Instantiations:
          %empty
        | Instantiations Instantiation
        | error ';'
        ;

OptionalInstanceParameterList:
          %empty                        { $$ = 0; }
        | '(' ')'                       { $$ = 0; }
        | '(' ParameterList ')'         { $$ = $2; }
        ;

PriorityDecl:
          T_CHAN T_PRIORITY ChannelList ';'
        | T_CHAN T_PRIORITY error ';'
        ;

ChannelList:
          ChanElement                   { CALL(@1, beginChanPriority()); }
        | ChannelList ',' ChanElement   { CALL(@$, addChanPriority(',')); }
        | ChannelList T_LT ChanElement  { CALL(@$, addChanPriority('<')); }
        ;

ChanElement:
          ChanExpression
        | T_DEFAULT                     { CALL(@1, defaultChanPriority()); }
        ;

ChanExpression:
          NonTypeId                     { CALL(@1, exprId($1.c_str())); }
        | ChanExpression '[' Expression ']' { CALL(@$, exprArray()); }
        ;

FunctionDecl:
          Type Id OptionalParameterList '{'
                { CALL(span(@1, @2), declFuncBegin($2.c_str())); }
          BlockLocalDeclList StatementList '}'
                { CALL(@8, declFuncEnd()); }
        ;

OptionalParameterList:
          '(' ')'
        | '(' ParameterList ')'
        | '(' error ')'
        ;

ParameterList:
          Parameter                     { $$ = 1; }
        | ParameterList ',' Parameter   { $$ = $1 + 1; }
        ;

Parameter:
          Type '&' NonTypeId ArrayDecl  { CALL(@$, declParameter($3.c_str(), true)); }
        | Type NonTypeId ArrayDecl      { CALL(@$, declParameter($2.c_str(), false)); }
        ;

VariableDecl:
          Type DeclIdList ';'           { CALL(@$, typePop()); }
        ;

DeclIdList:
          DeclId
        | DeclIdList ',' DeclId
        ;

DeclId:
          Id                            { CALL(@1, typeDuplicate()); }
          ArrayDecl VarInit             { CALL(@$, declVar($1.c_str(), $4 != 0)); }
        ;

VarInit:
          %empty                        { $$ = 0; }
        | T_ASSIGNMENT Initializer      { $$ = 1; }
        ;

Initializer:
          Expression
        | '{' FieldInitList '}'         { CALL(@$, declInitialieserList($2)); }
        ;

FieldInitList:
          FieldInit                     { $$ = 1; }
        | FieldInitList ',' FieldInit   { $$ = $1 + 1; }
        ;

FieldInit:
          Id ':' Initializer            { CALL(@$, declFieldInit($1.c_str())); }
        | Initializer                   { CALL(@1, declFieldInit("")); }
        ;

/* The dimension counter of one ArrayDecl counts its type-indexed
   dimensions whose index type waits on the builder's type stack. */
ArrayDecl:
          ArrayDeclBegin ArrayDecl2     { state.dimensions.resize($1); }
        ;

ArrayDeclBegin:
          %empty
                {
                    $$ = static_cast<int32_t>(state.dimensions.size());
                    state.dimensions.push_back(0);
                }
        ;

ArrayDecl2:
          %empty
        | '[' Expression ']' ArrayDecl2
                { CALL(span(@1, @3), typeArrayOfSize(dimensionCounter())); }
        | '[' Type ']'                  { ++dimensionCounter(); }
          ArrayDecl2
                {
                    CALL(span(@1, @3), typeArrayOfType(dimensionCounter()));
                    if (dimensionCounter() > 0) {
                        --dimensionCounter();
                    }
                }
        | '[' error ']' ArrayDecl2
        ;

TypeDecl:
          T_TYPEDEF Type TypeIdList ';' { CALL(@$, typePop()); }
        | T_TYPEDEF error ';'
        ;

TypeIdList:
          TypeId
        | TypeIdList ',' TypeId
        ;

TypeId:
          Id                            { CALL(@1, typeDuplicate()); }
          ArrayDecl                     { CALL(@$, declTypeDef($1.c_str())); }
        ;

Type:
          T_TYPENAME                    { CALL(@$, typeName(NARV::PREFIX_NONE, $1.c_str())); }
        | TypePrefix T_TYPENAME         { CALL(@$, typeName($1, $2.c_str())); }
        | T_STRUCT '{' FieldDeclList '}' { CALL(@$, typeStruct(NARV::PREFIX_NONE, $3)); }
        | TypePrefix T_STRUCT '{' FieldDeclList '}' { CALL(@$, typeStruct($1, $4)); }
        | T_STRUCT '{' error '}'        { CALL(@$, typeStruct(NARV::PREFIX_NONE, 0)); }
        | TypePrefix T_STRUCT '{' error '}' { CALL(@$, typeStruct($1, 0)); }
        | T_BOOL                        { CALL(@$, typeBool(NARV::PREFIX_NONE)); }
        | TypePrefix T_BOOL             { CALL(@$, typeBool($1)); }
        | T_INT                         { CALL(@$, typeInt(NARV::PREFIX_NONE)); }
        | TypePrefix T_INT              { CALL(@$, typeInt($1)); }
        | T_INT '[' Expression ',' Expression ']'
                { CALL(@$, typeBoundedInt(NARV::PREFIX_NONE)); }
        | TypePrefix T_INT '[' Expression ',' Expression ']'
                { CALL(@$, typeBoundedInt($1)); }
        | T_CHAN                        { CALL(@$, typeChannel(NARV::PREFIX_NONE)); }
        | TypePrefix T_CHAN             { CALL(@$, typeChannel($1)); }
        | T_CLOCK                       { CALL(@$, typeClock()); }
        | T_VOID                        { CALL(@$, typeVoid()); }
        | T_SCALAR '[' Expression ']'   { CALL(@$, typeScalar(NARV::PREFIX_NONE)); }
        | TypePrefix T_SCALAR '[' Expression ']' { CALL(@$, typeScalar($1)); }
        ;

TypePrefix:
          T_URGENT                      { $$ = NARV::PREFIX_URGENT; }
        | T_BROADCAST                   { $$ = NARV::PREFIX_BROADCAST; }
        | T_URGENT T_BROADCAST          { $$ = NARV::PREFIX_URGENT_BROADCAST; }
        | T_CONST                       { $$ = NARV::PREFIX_CONST; }
        | T_META                        { $$ = NARV::PREFIX_META; }
        ;

FieldDeclList:
          FieldDecl                     { $$ = $1; }
        | FieldDeclList FieldDecl       { $$ = $1 + $2; }
        ;

FieldDecl:
          Type FieldDeclIdList ';'      { $$ = $2; CALL(@$, typePop()); }
        ;

FieldDeclIdList:
          FieldDeclId                   { $$ = 1; }
        | FieldDeclIdList ',' FieldDeclId { $$ = $1 + 1; }
        ;

FieldDeclId:
          Id                            { CALL(@1, typeDuplicate()); }
          ArrayDecl                     { CALL(@$, structField($1.c_str())); }
        ;

/*********************************************************************
 * Templates
 */

ProcDecl:
          T_PROCESS Id OptionalParameterList '{'
                { CALL(span(@1, @4), procBegin($2.c_str())); }
          ProcBody '}'
                { CALL(span(@6, @7), procEnd()); }
        ;

ProcBody:
          ProcLocalDeclList States LocFlags Init Transitions
        ;

ProcLocalDeclList:
          %empty
        | ProcLocalDeclList FunctionDecl
        | ProcLocalDeclList VariableDecl
        | ProcLocalDeclList TypeDecl
        ;

States:
          T_STATE StateDeclList ';'
        | error ';'
        ;

StateDeclList:
          StateDecl
        | StateDeclList ',' StateDecl
        ;

StateDecl:
          NonTypeId                     { CALL(@1, procState($1.c_str(), false)); }
        | NonTypeId '{' Expression '}'  { CALL(@$, procState($1.c_str(), true)); }
        | NonTypeId '{' error '}'       { CALL(@$, procState($1.c_str(), false)); }
        ;

LocFlags:
          %empty
        | LocFlags Commit
        | LocFlags Urgent
        ;

Commit:
          T_COMMIT CStateList ';'
        | T_COMMIT error ';'
        ;

Urgent:
          T_URGENT UStateList ';'
        | T_URGENT error ';'
        ;

CStateList:
          NonTypeId                     { CALL(@1, procStateCommit($1.c_str())); }
        | CStateList ',' NonTypeId      { CALL(@$, procStateCommit($3.c_str())); }
        ;

UStateList:
          NonTypeId                     { CALL(@1, procStateUrgent($1.c_str())); }
        | UStateList ',' NonTypeId      { CALL(@$, procStateUrgent($3.c_str())); }
        ;

Init:
          T_INIT NonTypeId ';'          { CALL(@$, procStateInit($2.c_str())); }
        | error ';'
        ;

Transitions:
          %empty
        | T_TRANS TransitionList ';'
        | T_TRANS error ';'
        ;

TransitionList:
          Transition
        | TransitionList ',' TransitionOpt
        ;

Transition:
          NonTypeId T_ARROW NonTypeId '{'
                { CALL(span(@1, @3), procEdgeBegin($1.c_str(), $3.c_str(), true, "")); }
          Select Guard Sync Assign '}'
                {
                    state.lastEdgeSource = $1.c_str();
                    CALL(span(@1, @9), procEdgeEnd($1.c_str(), $3.c_str()));
                }
        | NonTypeId T_UNCONTROL_ARROW NonTypeId '{'
                { CALL(span(@1, @3), procEdgeBegin($1.c_str(), $3.c_str(), false, "")); }
          Select Guard Sync Assign '}'
                {
                    state.lastEdgeSource = $1.c_str();
                    CALL(span(@1, @9), procEdgeEnd($1.c_str(), $3.c_str()));
                }
        ;

TransitionOpt:
          T_ARROW NonTypeId '{'
                {
                    CALL(span(@1, @2), procEdgeBegin(state.lastEdgeSource.c_str(), $2.c_str(),
                                                     true, ""));
                }
          Select Guard Sync Assign '}'
                { CALL(span(@1, @8), procEdgeEnd(state.lastEdgeSource.c_str(), $2.c_str())); }
        | T_UNCONTROL_ARROW NonTypeId '{'
                {
                    CALL(span(@1, @2), procEdgeBegin(state.lastEdgeSource.c_str(), $2.c_str(),
                                                     false, ""));
                }
          Select Guard Sync Assign '}'
                { CALL(span(@1, @8), procEdgeEnd(state.lastEdgeSource.c_str(), $2.c_str())); }
        | Transition
        ;

Select:
          %empty
        | T_SELECT SelectList ';'
        ;

SelectList:
          Id ':' Type                   { CALL(@$, procSelect($1.c_str())); }
        | SelectList ',' Id ':' Type    { CALL(span(@3, @5), procSelect($3.c_str())); }
        ;

Guard:
          %empty
        | T_GUARD Expression ';'        { CALL(@2, procGuard()); }
        | T_GUARD Expression error ';'  { CALL(span(@2, @3), procGuard()); }
        | T_GUARD error ';'
        ;

Sync:
          %empty
        | T_SYNC SyncExpr ';'
        | T_SYNC error ';'
        ;

SyncExpr:
          Expression T_EXCLAM           { CALL(@$, procSync(NARV::SYNC_SEND)); }
        | Expression error T_EXCLAM     { CALL(span(@1, @2), procSync(NARV::SYNC_SEND)); }
        | Expression '?'                { CALL(@$, procSync(NARV::SYNC_RECEIVE)); }
        | Expression error '?'          { CALL(span(@1, @2), procSync(NARV::SYNC_RECEIVE)); }
        ;

Assign:
          %empty
        | T_ASSIGN ExprList ';'         { CALL(@2, procUpdate()); }
        | T_ASSIGN error ';'
        ;

/*********************************************************************
 * The old syntax: variables, constants and templates, then the
 * instantiations, then the system line.  No functions, type names,
 * priorities or progress measures; the builder sees the same calls as for
 * the new syntax.
 */

OldXTA:
          OldDeclaration Instantiations System
        ;

OldDeclaration:
          %empty
        | OldDeclaration OldVarDecl
        | OldDeclaration OldProcDecl
        ;

/* An old constant is a constant integer (or an array of them) whose
   initialiser follows its name without an assignment sign. */
OldVarDecl:
          VariableDecl
        | T_OLDCONST                    { CALL(@1, typeInt(NARV::PREFIX_CONST)); }
          OldConstDeclIdList ';'        { CALL(span(@1, @3), typePop()); }
        | T_OLDCONST error ';'
        ;

OldConstDeclIdList:
          OldConstDeclId
        | OldConstDeclIdList ',' OldConstDeclId
        ;

OldConstDeclId:
          NonTypeId                     { CALL(@1, typeDuplicate()); }
          ArrayDecl Initializer         { CALL(@$, declVar($1.c_str(), true)); }
        ;

/* A broken header still begins the template, so that its body is read in
   the template's scope. */
OldProcDecl:
          T_PROCESS Id OldProcParams '{'
                { CALL(span(@1, @4), procBegin($2.c_str())); }
          OldProcBody '}'
                { CALL(span(@5, @6), procEnd()); }
        | T_PROCESS Id OldProcParams error '{'
                { CALL(span(@1, @5), procBegin($2.c_str())); }
          OldProcBody '}'
                { CALL(span(@6, @7), procEnd()); }
        | T_PROCESS Id error '{'
                { CALL(span(@1, @4), procBegin($2.c_str())); }
          OldProcBody '}'
                { CALL(span(@5, @6), procEnd()); }
        | T_PROCESS error '{'
                { CALL(span(@1, @3), procBegin("_")); }
          OldProcBody '}'
                { CALL(span(@4, @5), procEnd()); }
        | T_PROCESS Id '{'
                { CALL(span(@1, @3), procBegin($2.c_str())); }
          OldProcBody '}'
                { CALL(span(@4, @5), procEnd()); }
        ;

OldProcParams:
          '(' ')'
        | '(' OldProcParamList ')'
        | '(' error ')'
        ;

/* Groups separated by ';': a type and names, passed by reference, or
   const and names, constant integers passed by value.  A typed group
   pushes its type once and copies it for each name; a const group pushes
   a fresh type for each name. */
OldProcParamList:
          OldProcParam                  { CALL(@1, typePop()); }
        | OldProcConstParam
        | OldProcParamList ';' OldProcParam { CALL(@$, typePop()); }
        | OldProcParamList ';' OldProcConstParam
        ;

OldProcParam:
          Type                          { CALL(@1, typeDuplicate()); }
          NonTypeId ArrayDecl           { CALL(@$, declParameter($3.c_str(), true)); }
        | OldProcParam                  { CALL(@1, typeDuplicate()); }
          ',' NonTypeId ArrayDecl       { CALL(@$, declParameter($4.c_str(), true)); }
        ;

OldProcConstParam:
          T_OLDCONST                    { CALL(@1, typeInt(NARV::PREFIX_CONST)); }
          NonTypeId ArrayDecl           { CALL(span(@3, @4), declParameter($3.c_str(), false)); }
        | OldProcConstParam ','         { CALL(@1, typeInt(NARV::PREFIX_CONST)); }
          NonTypeId ArrayDecl           { CALL(span(@4, @5), declParameter($4.c_str(), false)); }
        ;

OldProcBody:
          OldVarDeclList OldStates LocFlags Init OldTransitions
        ;

OldVarDeclList:
          %empty
        | OldVarDeclList OldVarDecl
        ;

OldStates:
          T_STATE OldStateDeclList ';'
        | error ';'
        ;

OldStateDeclList:
          OldStateDecl
        | OldStateDeclList ',' OldStateDecl
        ;

OldStateDecl:
          NonTypeId                     { CALL(@1, procState($1.c_str(), false)); }
        | NonTypeId '{' OldInvariant '}' { CALL(@$, procState($1.c_str(), true)); }
        ;

/* Conditions separated by ',' form one conjunction, nested to the left. */
OldInvariant:
          Expression
        | Expression error ','
        | OldInvariant ',' Expression   { CALL(@$, exprBinary(NARV::LOGICAL_AND)); }
        ;

OldTransitions:
          %empty
        | T_TRANS OldTransitionList ';'
        | T_TRANS error ';'
        ;

OldTransitionList:
          OldTransition
        | OldTransitionList ',' OldTransitionOpt
        ;

/* Old edges are controllable and have no select label. */
OldTransition:
          NonTypeId T_ARROW NonTypeId '{'
                { CALL(span(@1, @3), procEdgeBegin($1.c_str(), $3.c_str(), true, "")); }
          OldGuard Sync Assign '}'
                {
                    state.lastEdgeSource = $1.c_str();
                    CALL(span(@1, @8), procEdgeEnd($1.c_str(), $3.c_str()));
                }
        ;

OldTransitionOpt:
          T_ARROW NonTypeId '{'
                {
                    CALL(span(@1, @2), procEdgeBegin(state.lastEdgeSource.c_str(), $2.c_str(),
                                                     true, ""));
                }
          OldGuard Sync Assign '}'
                { CALL(span(@1, @7), procEdgeEnd(state.lastEdgeSource.c_str(), $2.c_str())); }
        | OldTransition
        ;

OldGuard:
          %empty
        | T_GUARD OldGuardList ';'      { CALL(@2, procGuard()); }
        | T_GUARD OldGuardList error ';' { CALL(span(@2, @3), procGuard()); }
        ;

OldGuardList:
          Expression
        | OldGuardList ',' Expression   { CALL(@$, exprBinary(NARV::LOGICAL_AND)); }
        ;

/*********************************************************************
 * Blocks and statements
 */

Block:
          '{'                           { CALL(@1, blockBegin()); }
          BlockLocalDeclList StatementList '}'
                { CALL(span(@2, @4), blockEnd()); }
        ;

BlockLocalDeclList:
          %empty
        | BlockLocalDeclList VariableDecl
        | BlockLocalDeclList TypeDecl
        ;

StatementList:
          %empty
        | StatementList Statement
        | StatementList error ';'
        ;

Statement:
          Block
        | ';'                           { CALL(@1, emptyStatement()); }
        | Expression ';'                { CALL(@$, exprStatement()); }
        | T_FOR '(' ExprList ';' ExprList ';' ExprList ')'
                { CALL(span(@1, @8), forBegin()); }
          Statement
                { CALL(@9, forEnd()); }
        | T_FOR '(' Id ':' Type ')'
                { CALL(span(@1, @6), iterationBegin($3.c_str())); }
          Statement
                { CALL(@7, iterationEnd($3.c_str())); }
        | T_FOR '(' error ')' Statement
        | T_WHILE '('                   { CALL(span(@1, @2), whileBegin()); }
          ExprList ')' Statement
                { CALL(span(@3, @4), whileEnd()); }
        | T_WHILE '(' error ')' Statement
        | T_DO                          { CALL(@1, doWhileBegin()); }
          Statement T_WHILE '(' ExprList ')' ';'
                { CALL(span(@2, @7), doWhileEnd()); }
        | T_IF '('                      { CALL(span(@1, @2), ifBegin()); }
          ExprList ')' Statement ElsePart
        | T_RETURN Expression ';'       { CALL(@$, returnStatement(true)); }
        | T_RETURN ';'                  { CALL(@$, returnStatement(false)); }
        | T_ASSERT Expression ';'       { CALL(span(@1, @2), assertStatement()); }
        ;

ElsePart:
          %empty                        { CALL((NarvSpan{0, NARV::NULL_END}), ifEnd(false)); }
        | T_ELSE                        { CALL(@1, ifElse()); }
          Statement                     { CALL(@2, ifEnd(true)); }
        ;

/*********************************************************************
 * Expressions
 */

ExprList:
          Expression
        | ExprList ',' Expression       { CALL(@$, exprComma()); }
        ;

Expression:
          T_FALSE                       { CALL(@1, exprFalse()); }
        | T_TRUE                        { CALL(@1, exprTrue()); }
        | T_NAT                         { CALL(@1, exprNar($1)); }
        | NonTypeId                     { CALL(@1, exprId($1.c_str())); }
        | Expression '(' CallBegin ArgList ')' { CALL(@$, exprCallEnd($4)); }
        | Expression '(' CallBegin error ')' { CALL(@$, exprCallEnd(0)); }
        | Expression '[' Expression ']' { CALL(@$, exprArray()); }
        | Expression '[' error ']'
                {
                    // Index the array with false, so that the builder's stack
                    // holds one expression for the production, as usual.
                    if (CALL(@$, exprFalse())) {
                        CALL(@$, exprArray());
                    }
                }
        | '(' Expression ')'
        | '(' error ')'                 { CALL(@$, exprFalse()); }
        | Expression T_INCREMENT        { CALL(@$, exprPostIncrement()); }
        | T_INCREMENT Expression        { CALL(@$, exprPreIncrement()); }
        | Expression T_DECREMENT        { CALL(@$, exprPostDecrement()); }
        | T_DECREMENT Expression        { CALL(@$, exprPreDecrement()); }
        | UnaryOp Expression %prec UOPERATOR { CALL(@$, exprUnary(NARV::Kind($1))); }
        | Expression T_LT Expression    { CALL(@$, exprBinary(NARV::LESS)); }
        | Expression T_LEQ Expression   { CALL(@$, exprBinary(NARV::LESS_EQUAL)); }
        | Expression T_EQ Expression    { CALL(@$, exprBinary(NARV::EQUAL)); }
        | Expression T_NEQ Expression   { CALL(@$, exprBinary(NARV::NOT_EQUAL)); }
        | Expression T_GT Expression    { CALL(@$, exprBinary(NARV::GREATER)); }
        | Expression T_GEQ Expression   { CALL(@$, exprBinary(NARV::GREATER_EQUAL)); }
        | Expression T_PLUS Expression  { CALL(@$, exprBinary(NARV::ADD)); }
        | Expression T_MINUS Expression { CALL(@$, exprBinary(NARV::SUB)); }
        | Expression T_MULT Expression  { CALL(@$, exprBinary(NARV::MUL)); }
        | Expression T_DIV Expression   { CALL(@$, exprBinary(NARV::DIV)); }
        | Expression T_MOD Expression   { CALL(@$, exprBinary(NARV::MOD)); }
        | Expression '&' Expression     { CALL(@$, exprBinary(NARV::BIT_AND)); }
        | Expression T_OR Expression    { CALL(@$, exprBinary(NARV::BIT_OR)); }
        | Expression T_XOR Expression   { CALL(@$, exprBinary(NARV::BIT_XOR)); }
        | Expression T_LSHIFT Expression { CALL(@$, exprBinary(NARV::SHIFT_LEFT)); }
        | Expression T_RSHIFT Expression { CALL(@$, exprBinary(NARV::SHIFT_RIGHT)); }
        | Expression T_BOOL_AND Expression { CALL(@$, exprBinary(NARV::LOGICAL_AND)); }
        | Expression T_BOOL_OR Expression { CALL(@$, exprBinary(NARV::LOGICAL_OR)); }
        | Expression '?' Expression ':' Expression { CALL(@$, exprInlineIf()); }
        | Expression '.' NonTypeId      { CALL(@$, exprDot($3.c_str())); }
        | Expression '\''               { CALL(@$, exprUnary(NARV::RATE)); }
        | T_DEADLOCK                    { CALL(@1, exprDeadlock()); }
        | Expression T_KW_IMPLY         { CALL(@1, exprUnary(NARV::LOGICAL_NOT)); }
          Expression                    { CALL(@3, exprBinary(NARV::LOGICAL_OR)); }
        | Expression T_KW_AND Expression { CALL(@$, exprBinary(NARV::LOGICAL_AND)); }
        | Expression T_KW_OR Expression { CALL(@$, exprBinary(NARV::LOGICAL_OR)); }
        | T_KW_NOT Expression           { CALL(@$, exprUnary(NARV::LOGICAL_NOT)); }
        | Expression T_MIN Expression   { CALL(@$, exprBinary(NARV::MINIMUM)); }
        | Expression T_MAX Expression   { CALL(@$, exprBinary(NARV::MAXIMUM)); }
        | T_SUM '(' Id ':' Type ')'     { CALL(span(@1, @6), exprSumBegin($3.c_str())); }
          Expression %prec T_SUM        { CALL(@$, exprSumEnd($3.c_str())); }
        | T_FORALL '(' Id ':' Type ')'  { CALL(span(@1, @6), exprForAllBegin($3.c_str())); }
          Expression %prec T_FORALL     { CALL(@$, exprForAllEnd($3.c_str())); }
        | T_EXISTS '(' Id ':' Type ')'  { CALL(span(@1, @6), exprExistsBegin($3.c_str())); }
          Expression %prec T_EXISTS     { CALL(@$, exprExistsEnd($3.c_str())); }
        | Assignment
        | T_EF Expression               { CALL(@$, exprUnary(NARV::EXISTS_EVENTUALLY)); }
        | T_EG Expression               { CALL(@$, exprUnary(NARV::EXISTS_GLOBALLY)); }
        | T_AF Expression               { CALL(@$, exprUnary(NARV::ALWAYS_EVENTUALLY)); }
        | T_AG Expression               { CALL(@$, exprUnary(NARV::ALWAYS_GLOBALLY)); }
        | Expression T_LEADSTO Expression { CALL(@$, exprBinary(NARV::LEADS_TO)); }
        | T_AG_MULT Expression          { CALL(@$, exprUnary(NARV::ROBUST_ALWAYS_GLOBALLY)); }
        | T_EF_MULT Expression          { CALL(@$, exprUnary(NARV::ROBUST_EXISTS_EVENTUALLY)); }
        | 'A' '[' Expression 'U' Expression ']' { CALL(@$, exprBinary(NARV::ALWAYS_UNTIL)); }
        | 'A' '[' Expression 'W' Expression ']' { CALL(@$, exprBinary(NARV::ALWAYS_WEAK_UNTIL)); }
        ;

/* Shared by the two call forms, so that the error form stays reachable:
   a mid-rule action of its own would be reduced before the error token
   could be shifted. */
CallBegin:
          %empty                        { CALL(span(@-1, @0), exprCallBegin()); }
        ;

Assignment:
          Expression AssignOp Expression %prec T_ASSIGNMENT
                { CALL(@$, exprAssignment(NARV::Kind($2))); }
        ;

AssignOp:
          T_ASSIGNMENT                  { $$ = NARV::ASSIGN; }
        | T_ASSPLUS                     { $$ = NARV::ADD_ASSIGN; }
        | T_ASSMINUS                    { $$ = NARV::SUB_ASSIGN; }
        | T_ASSDIV                      { $$ = NARV::DIV_ASSIGN; }
        | T_ASSMOD                      { $$ = NARV::MOD_ASSIGN; }
        | T_ASSMULT                     { $$ = NARV::MUL_ASSIGN; }
        | T_ASSAND                      { $$ = NARV::BIT_AND_ASSIGN; }
        | T_ASSOR                       { $$ = NARV::BIT_OR_ASSIGN; }
        | T_ASSXOR                      { $$ = NARV::BIT_XOR_ASSIGN; }
        | T_ASSLSHIFT                   { $$ = NARV::SHIFT_LEFT_ASSIGN; }
        | T_ASSRSHIFT                   { $$ = NARV::SHIFT_RIGHT_ASSIGN; }
        ;

UnaryOp:
          T_MINUS                       { $$ = NARV::SUB; }
        | T_PLUS                        { $$ = NARV::ADD; }
        | T_EXCLAM                      { $$ = NARV::LOGICAL_NOT; }
        ;

ArgList:
          %empty                        { $$ = 0; }
        | Expression                    { $$ = 1; }
        | ArgList ',' Expression        { $$ = $1 + 1; }
        ;

NonTypeId:
          T_ID                          { $$ = $1; }
        | 'A'                           { $$.start = narvparse::keepText("A", 1); }
        | 'U'                           { $$.start = narvparse::keepText("U", 1); }
        | 'W'                           { $$.start = narvparse::keepText("W", 1); }
        | T_SUP                         { $$.start = narvparse::keepText("sup", 3); }
        ;

Id:
          NonTypeId                     { $$ = $1; }
        | T_TYPENAME                    { $$ = $1; }
        ;

/*********************************************************************
 * Properties, one per line
 */

PropertyList:
          PropertyList2 Property
        ;

PropertyList2:
          %empty
        | PropertyList2 Property '\n'
        ;

Property:
          %empty
        | PropertyExpr OptStateQuery
        | T_SUP ':' ExpressionList
                {
                    if (CALL(@$, declExprList($3)) && CALL(@$, exprUnary(NARV::SUPREMUM))) {
                        CALL(@$, property());
                    }
                }
        ;

PropertyExpr:
          Expression                    { CALL(@1, property()); }
        ;

ExpressionList:
          %empty                        { $$ = 0; }
        | Expression                    { $$ = 1; }
        | ExpressionList ',' Expression { $$ = $1 + 1; }
        ;

OptStateQuery:
          %empty
        | T_INIT                        { CALL(@1, ssQueryBegin()); }
          BlockLocalDeclList T_TRANS StatementList T_RESULTSET ExprList ';'
                { CALL(@1, ssQueryEnd()); }
        ;

%%

static void narv_error(const char* message)
{
    // Only "memory exhausted" reaches here; syntax errors are reported by
    // yyreport_syntax_error.
    NARV::ParserBuilder* b = builder();
    b->setPosition(narv_lloc.start, narv_lloc.end);
    b->handleError(NARV::formatMessage("%s", lookupMessage(message)));
}

namespace {

const char* nameOf(yysymbol_kind_t symbol)
{
    switch (symbol) {
    case YYSYMBOL_YYEOF:
        return "$end";
    case YYSYMBOL_YYUNDEF:
        return "$undefined";
    case YYSYMBOL_YYEMPTY:
        return "$empty";
    default:
        return yysymbol_name(symbol);
    }
}

// Replaces the %s placeholders of `format`, in order, by `names`.
std::string fill(const char* format, const char* const* names, int count)
{
    std::string text;
    int used = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 's' && used < count) {
            text += names[used++];
            ++p;
        } else {
            text += *p;
        }
    }
    return text;
}

} // namespace

// The message names the lookahead and, when the state has a row of its own
// in the action table, up to four expected tokens in symbol order.
static int yyreport_syntax_error(const yypcontext_t* context)
{
    enum { MAX_EXPECTED = 4 };
    static const char* const formats[] = {
        "syntax error, unexpected %s",
        "syntax error, unexpected %s, expecting %s",
        "syntax error, unexpected %s, expecting %s or %s",
        "syntax error, unexpected %s, expecting %s or %s or %s",
        "syntax error, unexpected %s, expecting %s or %s or %s or %s",
    };

    const char* names[1 + MAX_EXPECTED];
    int count = 0;
    const char* format = "syntax error";
    yysymbol_kind_t lookahead = yypcontext_token(context);
    if (lookahead != YYSYMBOL_YYEMPTY && !yypact_value_is_default(yypact[*context->yyssp])) {
        yysymbol_kind_t expected[MAX_EXPECTED];
        int n = yypcontext_expected_tokens(context, expected, MAX_EXPECTED);
        names[count++] = nameOf(lookahead);
        for (int i = 0; i < n; ++i) {
            names[count++] = nameOf(expected[i]);
        }
        format = formats[n];
    }

    std::string message = fill(lookupMessage(format), names, count);
    const NarvSpan* at = yypcontext_location(context);
    NARV::ParserBuilder* b = builder();
    b->setPosition(at->start, at->end);
    b->handleError(NARV::formatMessage("%s", message.c_str()));
    return 0;
}

namespace narvparse {

int runParser()
{
    return narv_parse();
}

int symbolCount()
{
    return YYNTOKENS;
}

const char* symbolName(int symbol)
{
    if (symbol < 0 || symbol >= YYNTOKENS) {
        return nullptr;
    }
    return nameOf(static_cast<yysymbol_kind_t>(symbol));
}

const char* tokenName(int token)
{
    return nameOf(YYTRANSLATE(token));
}

} // namespace narvparse
