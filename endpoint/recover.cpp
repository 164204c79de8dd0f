/*
 * Builds the whole report as one string before it is written; DefaultRecover puts none of the
 * failure's text into the error it returns, only a fixed message.
 */
#include "endpoint/recover.h"

#include <unistd.h>

#include "endpoint/messages.h"
#include "support/failure.h"
#include "support/fd_write.h"

namespace orv::endpoint {

std::string FailureReport(const std::exception_ptr& failure) {
  std::string report = support::FailureText(failure);
  report.append("\n\n");
  report.append(support::CurrentStackTrace());
  return report;
}

support::Error DefaultRecover(const std::exception_ptr& failure) {
  support::WriteFully(STDERR_FILENO, FailureReport(failure));
  return support::Error(std::string(messages::kInternalSystemError));
}

}  // namespace orv::endpoint
