// One visitor for std::visit made of lambdas, one for each alternative it names.
#pragma once

namespace brelvo_core {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace brelvo_core
