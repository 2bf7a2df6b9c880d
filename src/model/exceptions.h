// Exceptions of the model description library.
#ifndef VESKAR_MODEL_EXCEPTIONS_H
#define VESKAR_MODEL_EXCEPTIONS_H

#include <exception>
#include <stdexcept>
#include <string>

// Only declared here: the formatting code stays in the files that format.
#include <boost/format/format_fwd.hpp>

namespace NARV {

// An error in a model text (unknown identifier, duplicate definition, ...).
// Builders and the model's adders throw it; the parser and the XML reader
// catch it and record its message as a model error.
class TypeException : public std::runtime_error {
public:
    explicit TypeException(const std::string& message) : std::runtime_error(message) {}
    explicit TypeException(const boost::format& message);
};

// An operation that a builder does not implement.
class NotSupportedException : public std::exception {
public:
    explicit NotSupportedException(const char* message) : message(message) {}
    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};

// getParent() of a root frame.
class NoParentException : public std::exception {
};

} // namespace NARV

#endif
