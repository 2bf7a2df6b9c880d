// The engine's failure vocabulary.
#ifndef VESKAR_BASE_EXCEPTIONS_H
#define VESKAR_BASE_EXCEPTIONS_H

#include <cstdarg>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <cstdint>

// Only declared here: the formatting code stays in the files that format.
#include <boost/format/format_fwd.hpp>

#if defined(__GNUC__)
#define VESKAR_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define VESKAR_PRINTF(fmt, args)
#endif

// Root of the library exceptions: a printf-formatted message kept in a
// fixed buffer (at most 255 characters, the rest cut).
class VeskarException : public std::exception {
public:
    const char* what() const noexcept override { return message; }

protected:
    VeskarException() { message[0] = '\0'; }
    void format(const char* fmt, va_list ap);
    void setMessage(const char* text);

private:
    char message[256];
};

class SystemException : public VeskarException {
public:
    explicit SystemException(const char* fmt, ...) VESKAR_PRINTF(2, 3);
};

class RuntimeException : public VeskarException {
public:
    explicit RuntimeException(const char* fmt, ...) VESKAR_PRINTF(2, 3);

protected:
    RuntimeException() {}
};

// Raised when successor computation overflows; keeps the printed state and
// a name beside the message.
class SuccessorException : public RuntimeException {
public:
    SuccessorException(const char* state, const char* name, const char* message);
    SuccessorException(const std::string& state, const char* name, const char* message);
    SuccessorException(const SuccessorException& other);
    SuccessorException& operator=(const SuccessorException&) = delete;
    ~SuccessorException() override;

    const char* getState() const { return state; }
    const char* getName() const { return name; }

private:
    char* state;
    char* name;
};

class InvalidOptionsException : public VeskarException {
public:
    explicit InvalidOptionsException(const char* fmt, ...) VESKAR_PRINTF(2, 3);
};

// An internal inconsistency of the engine.
class Bug : public std::logic_error {
public:
    explicit Bug(const std::string& text) : std::logic_error(text) {}
    explicit Bug(const char* text) : std::logic_error(text) {}
    explicit Bug(const boost::format& f);
};

// A construct the compiler cannot compile, with its source span.
class CompileError : public std::runtime_error {
public:
    CompileError(const std::string& message, int32_t start, int32_t end)
        : std::runtime_error(message), start(start), end(end) {}
    std::pair<int32_t, int32_t> getPosition() const { return {start, end}; }

private:
    int32_t start;
    int32_t end;
};

// An evaluation that failed, with the span of the expression.
class CannotEvaluateExpression : public std::runtime_error {
public:
    CannotEvaluateExpression(const std::string& message, int32_t start, int32_t end)
        : std::runtime_error(message), start(start), end(end) {}
    std::pair<int32_t, int32_t> getPosition() const { return {start, end}; }

private:
    int32_t start;
    int32_t end;
};

class RuntimeError : public std::runtime_error {
public:
    explicit RuntimeError(const std::string& message) : std::runtime_error(message) {}
};

class InitialStateUndefinedException : public std::runtime_error {
public:
    InitialStateUndefinedException() : std::runtime_error("The initial state is undefined") {}
};

#endif
