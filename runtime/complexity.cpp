/*
 * Compiles the copy, move and destruction of the complexity function wrapper once, for the two
 * forms that the header declares as extern templates.
 */
#include "runtime/complexity.h"

namespace orv::runtime {

template <class... Args>
ComplexityFunction<Args...>::ComplexityFunction(const ComplexityFunction& other) = default;
template <class... Args>
ComplexityFunction<Args...>::ComplexityFunction(ComplexityFunction&& other) noexcept = default;
template <class... Args>
ComplexityFunction<Args...>& ComplexityFunction<Args...>::operator=(
    const ComplexityFunction& other) = default;
template <class... Args>
ComplexityFunction<Args...>& ComplexityFunction<Args...>::operator=(
    ComplexityFunction&& other) noexcept = default;
template <class... Args>
ComplexityFunction<Args...>::~ComplexityFunction() = default;

// Must stay below the definitions above: an explicit instantiation emits only the members defined
// by this point.
template class ComplexityFunction<>;
template class ComplexityFunction<std::string_view>;

}  // namespace orv::runtime
