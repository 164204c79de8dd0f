/*
 * Renders call stacks and caught exceptions as text.
 */
#include "support/failure.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <boost/stacktrace.hpp>

namespace orv::support {

std::string CurrentStackTrace() {
  // Frame 0 is this function.
  return boost::stacktrace::to_string(boost::stacktrace::stacktrace(1, 128));
}

std::string FailureText(const std::exception_ptr& failure) {
  if (!failure) return "no failure";
  try {
    // Rethrowing lets the handlers below select on the thrown object's type.
    std::rethrow_exception(failure);
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text != nullptr ? text : "null";
  } catch (...) {
    // Yields a type only while an exception is being handled, so it must stay inside the handler.
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return "unknown failure";
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return std::string("failure of type ") + (status == 0 && name ? name.get() : type->name());
  }
}

}  // namespace orv::support
