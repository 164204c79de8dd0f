#pragma once

#include <exception>
#include <string>

namespace orv::support {

// The calling thread's call stack, one frame per line (function, source file
// and line where known), innermost first.
std::string CurrentStackTrace();

// The text of a caught failure: what() of a standard exception, the text of a
// thrown string, else the thrown value's type.
std::string FailureText(const std::exception_ptr& failure);

}  // namespace orv::support
