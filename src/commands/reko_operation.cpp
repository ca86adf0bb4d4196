#include "action/reko_operation.h"

namespace reko {

std::string reko_operation_to_json(const RekoOperation& operation) { return mavo::json::write(operation.to_value()); }

mavo::Result<RekoOperation> reko_operation_from_json(std::string_view bytes) {
    auto member = tagged::from_bytes<RekoOperation::Member>(bytes, "RekoOperation");
    if (!member) return mavo::err(member.error());
    return RekoOperation(std::move(*member));
}

}  // namespace reko
