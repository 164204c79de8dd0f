#pragma once

#include <exception>
#include <string>

#include "support/error.h"

namespace orv::endpoint {

// The default recover function: reports a caught failure on standard error (the
// failure's text, a line break, an empty line, then the call stack, in one
// write) and returns the error the client gets in its place.
support::Error DefaultRecover(const std::exception_ptr& failure);

// The text of that report.
std::string FailureReport(const std::exception_ptr& failure);

}  // namespace orv::endpoint
