#pragma once
// One of the user's lists as the catalogue holds it (likes, queue, subscriptions): ids or names in
// the user's order that answer whether they hold a name in the same time with ten or ten thousand
// of them. Every change goes through the list's own functions, which keep the answers in step, so
// no answer can be stale; read, it is a plain vector. Like the catalogue, for one thread; what it
// holds can be handed to another thread without a copy (shared()): the list copies its entries
// before its next change while they are shared.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/record_index.h"

namespace reko {

// Handles are one name in any ASCII letter case: a device may send "@name" where the site shows "@Name".
std::string ascii_lowered(std::string_view text);

class EntryList {
public:
    using value_type = std::string;
    using const_iterator = std::vector<std::string>::const_iterator;
    using iterator = const_iterator;

    EntryList() = default;
    EntryList(std::initializer_list<std::string> entries)
        : entries_(std::make_shared<std::vector<std::string>>(entries)) {}
    explicit EntryList(std::vector<std::string> entries)
        : entries_(std::make_shared<std::vector<std::string>>(std::move(entries))) {}
    EntryList& operator=(std::initializer_list<std::string> entries);
    EntryList& operator=(std::vector<std::string> entries);

    // ---- reading ----
    const std::vector<std::string>& entries() const { return entries_ ? *entries_ : k_none; }
    // The entries as they are now, to be read anywhere for as long as wanted: later changes to the
    // list do not reach them.
    std::shared_ptr<const std::vector<std::string>> shared() const;
    // Names what the list holds: every change gives a number no list in the process had before,
    // and a copy keeps it, so two lists with one version hold the same entries.
    uint64_t version() const { return version_; }
    operator const std::vector<std::string>&() const { return entries(); }  // NOLINT: read as the vector it is
    const_iterator begin() const { return entries().begin(); }
    const_iterator end() const { return entries().end(); }
    size_t size() const { return entries().size(); }
    bool empty() const { return entries().empty(); }
    const std::string& operator[](size_t at) const { return entries()[at]; }
    const std::string& front() const { return entries().front(); }
    const std::string& back() const { return entries().back(); }

    // Whether an entry equals the text byte for byte.
    bool contains(std::string_view entry) const { return held(entry).has_value(); }
    // The list's own text of an entry equal to the text, valid while that entry stays in the list.
    std::optional<std::string_view> held(std::string_view entry) const;
    // The entries naming a handle (an entry "@name", or an address whose path is "@name") whose
    // name is `handle` in any ASCII letter case; `address` picks the address form. Each distinct
    // entry once, in no particular order.
    std::span<const std::string> naming_handle(std::string_view handle, bool address) const;
    // Where the first entry equal to the text stands; none when the list does not hold it.
    std::optional<size_t> position(std::string_view entry) const;
    // Of the entries given (each held by the list), the one that comes first in the list; the view
    // given for it.
    std::optional<std::string_view> first_of(std::span<const std::string_view> held) const;

    // Makes the answers to what the list holds now rather than when first asked: a list read on
    // another thread comes to the window ready to answer.
    void make_index() const { (void)counts(); }
    bool indexed() const { return counts_.has_value(); }
    // The same for where each entry stands (position, first_of), for a list whose order is asked.
    void make_order_index() const { (void)first_at(); }
    bool order_indexed() const { return first_at_.has_value(); }

    // ---- changes ----
    void push_back(std::string entry);
    // Puts the entries before all others, in their order.
    void insert_front(std::vector<std::string> entries);
    void insert(size_t at, std::string entry);
    void erase(size_t at);
    // Takes out the first entry equal to the text; false when there is none.
    bool remove(std::string_view entry);
    void clear();

    friend bool operator==(const EntryList& a, const EntryList& b) { return a.entries() == b.entries(); }
    friend bool operator==(const EntryList& a, const std::vector<std::string>& b) { return a.entries() == b; }

private:
    // Made when first asked, then kept in step by every change.
    struct Counts {
        // How many entries are each text.
        TextMap<std::string, uint32_t> of_entry;
        // The distinct entries naming each handle, by the lower-cased handle with a mark for the form.
        TextMap<std::string, std::vector<std::string>> by_handle;
    };

    Counts& counts() const;
    // The entries to change: a copy of them first while anything else shares them.
    std::vector<std::string>& changing();
    void count_in(Counts& counts, const std::string& entry) const;
    void count_out(Counts& counts, std::string_view entry) const;
    void changed_order() { first_at_.reset(); }
    const TextMap<std::string, size_t>& first_at() const;
    static uint64_t next_version();

    static const std::vector<std::string> k_none;
    // Never changed while shared (a moved-from list holds none).
    std::shared_ptr<std::vector<std::string>> entries_ = std::make_shared<std::vector<std::string>>();
    uint64_t version_ = next_version();
    mutable std::optional<Counts> counts_;
    // Where each distinct entry first stands: made when an order is asked for, kept through
    // appends, dropped by any other change.
    mutable std::optional<TextMap<std::string, size_t>> first_at_;
};

}  // namespace reko
