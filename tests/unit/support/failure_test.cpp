/*
 * Checks the text made from a caught exception, whatever type was thrown, and that a stack trace
 * names the function that asked for it.
 */
#include "support/failure.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace orv::support {
namespace {

struct Odd {};

TEST(FailureTest, TextOfEachKindOfThrownValue) {
  EXPECT_EQ(FailureText(std::make_exception_ptr(std::runtime_error("boom"))), "boom");
  EXPECT_EQ(FailureText(std::make_exception_ptr(std::string("text"))), "text");
  EXPECT_EQ(FailureText(std::make_exception_ptr("literal")), "literal");
  // Neither an exception nor text, so the type's readable name has to do.
  EXPECT_EQ(FailureText(std::make_exception_ptr(Odd{})),
            "failure of type orv::support::(anonymous namespace)::Odd");
}

TEST(FailureTest, StackTraceNamesTheCaller) {
  const std::string trace = CurrentStackTrace();
  EXPECT_NE(trace.find("StackTraceNamesTheCaller"), std::string::npos) << trace;
}

}  // namespace
}  // namespace orv::support
