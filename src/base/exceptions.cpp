/*
 * Fills the message buffers of the exceptions and manages the strings SuccessorException owns. The
 * printf-style constructors each open their own argument list, since variadic arguments can be
 * passed on to format only as a va_list.
 */
#include "base/exceptions.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <boost/format.hpp>

void VeskarException::format(const char* fmt, va_list ap)
{
    vsnprintf(message, sizeof(message), fmt, ap);
}

void VeskarException::setMessage(const char* text)
{
    // The text goes through "%s" so that a percent sign in it is not read as a conversion.
    snprintf(message, sizeof(message), "%s", text);
}

SystemException::SystemException(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    format(fmt, ap);
    va_end(ap);
}

RuntimeException::RuntimeException(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    format(fmt, ap);
    va_end(ap);
}

InvalidOptionsException::InvalidOptionsException(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    format(fmt, ap);
    va_end(ap);
}

// The copy comes from malloc, so it must be released with free, not delete.
static char* duplicate(const char* s)
{
    return s ? strdup(s) : nullptr;
}

SuccessorException::SuccessorException(const char* st, const char* nm, const char* message)
    : state(duplicate(st)), name(duplicate(nm))
{
    setMessage(message);
}

SuccessorException::SuccessorException(const std::string& st, const char* nm, const char* message)
    : SuccessorException(st.c_str(), nm, message)
{
}

// The copy needs strings of its own because both destructors free theirs. Naming the base copies
// the message, which its default constructor would leave empty.
SuccessorException::SuccessorException(const SuccessorException& other)
    : RuntimeException(other), state(duplicate(other.state)), name(duplicate(other.name))
{
}

SuccessorException::~SuccessorException()
{
    free(state);
    free(name);
}

Bug::Bug(const boost::format& f) : std::logic_error(f.str()) {}
