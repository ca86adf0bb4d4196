#pragma once
// Whether memory freed on this thread held a text: this test program's operator new and delete
// look into every block freed while a watch is on. A buffer that grew, or a copy that was let go
// without being overwritten, leaves its bytes in the freed block, where a secret must never be.

#include <string_view>
#include <vector>

namespace reko::test_support {

class FreedMemoryWatch {
public:
    // Watches the blocks this thread frees from now on, for any of `texts`. The texts are the
    // caller's, kept beyond the watch: a copy made for it would itself be freed while it watches.
    explicit FreedMemoryWatch(std::vector<std::string_view> texts);
    ~FreedMemoryWatch();
    FreedMemoryWatch(const FreedMemoryWatch&) = delete;
    FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;

    // How many freed blocks held one of the texts.
    size_t found() const { return found_; }

    // Called by the replaced operator delete.
    void inspect(const void* block);

private:
    std::vector<std::string_view> texts_;
    size_t found_ = 0;
    FreedMemoryWatch* outer_ = nullptr;
};

}  // namespace reko::test_support
