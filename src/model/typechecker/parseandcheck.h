// Whole-model entry points: build a model from one of its outside forms
// into the caller's model container and type-check it, but only when the
// model holds no error after building.
//
// Errors and warnings of the model's content (syntax, names, types) are
// not returned: they are recorded, with their spans, in the model's lists,
// which the caller reads afterwards.  These functions never empty those
// lists.  Exceptions of the reading pass on unchanged; among them the
// std::runtime_error of a document whose shape is broken
// ("$Missing_nta_element", "Unknown tag in XML file", "Invalid nesting in
// XML document", "Unexpected end of XML document", "Missing reference",
// "Missing source element", "Missing target element").  The model then
// keeps what was built up to that point.
//
// One call at a time: the parser keeps its state process-wide.
#ifndef VESKAR_MODEL_TYPECHECKER_PARSEANDCHECK_H
#define VESKAR_MODEL_TYPECHECKER_PARSEANDCHECK_H

#include <cstdio>

#include "model/expression.h"
#include "model/system.h"

// An XML model document held in memory (zero-terminated).  Answers 0 after
// a completed walk of the document and -1 when there is no document to
// read (an empty text); the model is then untouched.
int parseAndCheckXMLBuffer(const char* buffer, NARV::TimedAutomataSystem* system, bool newSyntax);
// The same for an XML model document in a file.
int parseAndCheckXMLFile(const char* fileName, NARV::TimedAutomataSystem* system, bool newSyntax);

// A whole model in the modelling language.  True when the model holds no
// error at the end.
bool parseAndCheckXTABuffer(const char* buffer, NARV::TimedAutomataSystem* system, bool newSyntax);
bool parseAndCheckXTAFile(FILE* file, NARV::TimedAutomataSystem* system, bool newSyntax);

// One expression whose names resolve against the model's global
// declarations; typed in place when the model holds no error.  The empty
// expression when the text left no expression to return.
NARV::expression_t parseExpression(const char* text, NARV::TimedAutomataSystem* system, bool newSyntax);

#endif
