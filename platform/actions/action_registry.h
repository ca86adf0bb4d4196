#pragma once
// Decoders keyed by payload kind: the registry turns an encoded payload into a typed action.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/actions/encoded_action.h"
#include "platform/actions/typed_action.h"

namespace mavo_actions {

using Decoder = std::function<mavo::Result<std::unique_ptr<TypedAction>, ActionError>(std::string_view bytes)>;

class ActionRegistry {
public:
    // Payloads come from scripts, assistants and peers; nothing larger is handed to a decoder.
    static constexpr size_t k_max_payload_bytes = 1 << 20;

    // A decoder already stored under the kind is replaced.
    void register_typed_action(std::string kind, Decoder decoder);
    bool has_decoder(std::string_view kind) const;
    size_t decoder_count() const { return decoders_.size(); }

    mavo::Result<std::unique_ptr<TypedAction>, ActionError> decode(const EncodedAction& action) const;

private:
    std::map<std::string, Decoder, std::less<>> decoders_;
};

}  // namespace mavo_actions
