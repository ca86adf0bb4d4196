#include "platform/ui/layout/solver.h"

namespace mavo_ui::layout {

LayoutOutput compute_grid(Solver& solver, std::uint32_t node, const LayoutInput& input)
{
    return compute_leaf(solver, node, input);
}

}  // namespace mavo_ui::layout
