#include "commands/reko_operation.h"

#include "commands/tagged_json.h"
#include "platform/actions/action_context.h"

namespace reko {

template mavo::json::Json tagged::Enumeration<RekoOperation>::to_value() const;

std::string reko_operation_to_json(const RekoOperation& operation) { return mavo::json::write(operation.to_value()); }

mavo::Result<RekoOperation> reko_operation_from_json(std::string_view bytes) {
    auto member = tagged::from_bytes<RekoOperation::Member>(bytes, "RekoOperation");
    if (!member) return mavo::err(member.error());
    return RekoOperation(std::move(*member));
}

namespace {

// A reader's error may quote the value it refused; for a pairing payload that value may be the invite.
// A payload too broken to parse is judged by its text, since the parser quotes what it last read.
bool names_pairing(std::string_view bytes) {
    if (bytes.size() > tagged::k_max_payload_bytes) return false;
    auto j = mavo::json::parse(bytes);
    if (!j) return bytes.find(RekoOperation::PairDevice::k_name) != std::string_view::npos;
    return mavo_actions::json_variant_name(*j) == RekoOperation::PairDevice::k_name;
}

}  // namespace

std::optional<mavo::Result<RekoOperation>> decode_operation(std::string_view kind, std::string_view bytes) {
    if (kind != k_reko_operation_kind) return std::nullopt;
    auto operation = reko_operation_from_json(bytes);
    if (!operation && names_pairing(bytes)) {
        return mavo::Result<RekoOperation>(
            mavo::err("invalid PairDevice payload; its contents are withheld because it carries a pairing invite"));
    }
    return operation;
}

}  // namespace reko
