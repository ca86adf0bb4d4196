#pragma once
// Answers catalogue queries from a model state it owns, with the model's own lookups.

#include "backend/backend.h"
#include "model/catalogue.h"

namespace reko::sample {

class SampleBackend final : public Backend {
public:
    SampleBackend();  // over the built-in sample catalogue
    explicit SampleBackend(Catalogue catalogue) : catalogue_(std::move(catalogue)) {}

    const Catalogue& catalogue() const { return catalogue_; }

    std::string_view name() const override;
    BackendResult<CataloguePage> search(std::string_view query) const override;
    BackendResult<CataloguePage> video(std::string_view id) const override;
    BackendResult<CataloguePage> channel(std::string_view id) const override;
    BackendResult<CataloguePage> related(std::string_view id) const override;
    BackendResult<CataloguePage> trending() const override;

private:
    Catalogue catalogue_;
};

}  // namespace reko::sample
