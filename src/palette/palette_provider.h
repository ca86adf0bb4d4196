#pragma once
// The program's entries in the window's global search: the first hundred videos, creators,
// playlists and watched videos of the model, each result standing for the "open" action of its
// resource in the action tree. The index is built from the model at one moment and never updated;
// a newer model gets a new provider.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "model/catalogue.h"
#include "platform/ui/search_catalog.h"

namespace reko::palette {

using mavo_ui::search::provider::SearchCatalog;
using mavo_ui::search::provider::SearchCursor;
using mavo_ui::search::provider::SearchPage;
using mavo_ui::search::provider::SearchResult;
using mavo_ui::search::provider::SearchStats;

inline constexpr std::string_view k_provider_name = "Reko";
// Entries taken from each list of the model.
inline constexpr size_t k_section_window = 100;
// Results one query answers at most.
inline constexpr size_t k_query_cap = 256;

SearchCatalog build_search_index(const Catalogue& catalogue);

class RekoSearchProvider final : public mavo_ui::search::provider::SearchProvider {
public:
    explicit RekoSearchProvider(std::optional<SearchCatalog> catalog) : catalog_(std::move(catalog)) {}

    std::string_view name() const override { return k_provider_name; }
    std::optional<SearchStats> stats() const override;
    bool cursor_is_current(const SearchCursor& cursor) const override;
    std::vector<SearchResult> query(std::string_view text) const override;
    std::vector<SearchResult> query_with_limit(std::string_view text, size_t limit) const override;
    SearchPage query_page(std::string_view text, size_t start, size_t page_size, size_t limit) const override;

private:
    std::optional<SearchCatalog> catalog_;
};

}  // namespace reko::palette
