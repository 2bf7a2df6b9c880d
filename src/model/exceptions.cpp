/*
 * Renders a finished boost::format into the text that what() returns.
 */
#include "model/exceptions.h"

#include <boost/format.hpp>

namespace NARV {

TypeException::TypeException(const boost::format& message) : std::runtime_error(message.str()) {}

} // namespace NARV
