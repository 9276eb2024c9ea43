// One visitor for std::visit made of lambdas, one for each alternative it names.
#pragma once

namespace brelvo_core {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Spelled out for compilers that deduce no aggregate's arguments (clang before 17).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace brelvo_core
