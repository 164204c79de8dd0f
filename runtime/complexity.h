#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace orv::runtime {

// A field's complexity function as ComplexityRoot holds it:
// int64_t(int64_t child_complexity, Args...), unset by default. It behaves as
// the std::function it wraps and is assigned any callable the same way, but
// it is copied, moved and destroyed by functions compiled once here: a large
// schema's ComplexityRoot holds thousands, and their inlined code made its
// own copy and destruction slow to compile. Only the two forms orv-gen writes
// exist: ComplexityFunction<> and ComplexityFunction<std::string_view>.
template <class... Args>
class ComplexityFunction {
 public:
  ComplexityFunction() noexcept = default;
  ComplexityFunction(const ComplexityFunction& other);
  ComplexityFunction(ComplexityFunction&& other) noexcept;
  ComplexityFunction& operator=(const ComplexityFunction& other);
  ComplexityFunction& operator=(ComplexityFunction&& other) noexcept;
  ~ComplexityFunction();

  template <class F, std::enable_if_t<!std::is_same_v<F, ComplexityFunction>, int> = 0>
  ComplexityFunction& operator=(F function) {
    function_ = std::move(function);
    return *this;
  }

  explicit operator bool() const noexcept { return static_cast<bool>(function_); }
  int64_t operator()(int64_t child_complexity, Args... args) const {
    return function_(child_complexity, args...);
  }

 private:
  std::function<int64_t(int64_t, Args...)> function_;
};

extern template class ComplexityFunction<>;
extern template class ComplexityFunction<std::string_view>;

}  // namespace orv::runtime
