// Property keys that components below the exploration pipeline recognise.
//
// A property reaches a component as setProperty(key, value): the key is one
// of the shared constants, recognised by its address and never by its text,
// so a key is one object for the whole process however many translation
// units name it.  The pipeline's own keys are in pipeline/property_bus.h.
#ifndef VESKAR_BASE_PROPERTY_KEYS_H
#define VESKAR_BASE_PROPERTY_KEYS_H

namespace base {

// "base:EXACT_RELATION": the value points to a bool; false lets a zone
// storage answer relations that only tell inclusion.
extern const char EXACT_RELATION[];

} // namespace base

#endif
