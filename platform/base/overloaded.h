#pragma once
// One visitor from several lambdas, for std::visit over variants.

namespace mavo {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace mavo
