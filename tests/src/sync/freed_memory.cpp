/*
 * Replaces this test program's global operator new and delete so that, while a FreedMemoryWatch is
 * on for the current thread, each block is searched for the watched texts just before it is freed.
 * Allocation goes straight to malloc, so every block can be measured with malloc_usable_size.
 * Watches nest: each keeps the one it replaced and puts it back when destroyed, so watches on one
 * thread must end in reverse order of their start.
 */
#include "freed_memory.h"

#include <malloc.h>
#include <string.h>

#include <cstdlib>
#include <new>

namespace reko::test_support {

namespace {

// Innermost watch of this thread; null means frees are not inspected, and frees on other threads
// never count.
thread_local FreedMemoryWatch* t_watch = nullptr;

void* allocate(std::size_t size) {
    // Asking for one byte when zero is requested keeps a zero-size new from getting a null block
    // from malloc and wrongly throwing bad_alloc.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) throw std::bad_alloc();
    return block;
}

void release(void* block) noexcept {
    if (!block) return;
    // Not watched while it looks, so nothing it does counts.
    if (FreedMemoryWatch* watch = t_watch) {
        t_watch = nullptr;
        watch->inspect(block);
        t_watch = watch;
    }
    std::free(block);
}

}  // namespace

FreedMemoryWatch::FreedMemoryWatch(std::vector<std::string_view> texts) : texts_(std::move(texts)), outer_(t_watch) {
    t_watch = this;
}

FreedMemoryWatch::~FreedMemoryWatch() { t_watch = outer_; }

void FreedMemoryWatch::inspect(const void* block) {
    // The usable size can exceed what was asked for, so bytes left in the slack past the object
    // are searched too.
    const size_t size = ::malloc_usable_size(const_cast<void*>(block));
    for (const std::string_view text : texts_)
        if (!text.empty() && ::memmem(block, size, text.data(), text.size())) {
            ++found_;
            return;
        }
}

}  // namespace reko::test_support

// Every block of this program goes through here (the aligned forms are left to the runtime, which
// pairs them among themselves).
void* operator new(std::size_t size) { return reko::test_support::allocate(size); }
void* operator new[](std::size_t size) { return reko::test_support::allocate(size); }
// The nothrow forms turn the bad_alloc from allocate into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return reko::test_support::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return reko::test_support::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
// Every delete form ends in release; the size argument of the sized forms is ignored, because
// inspection measures the block itself.
void operator delete(void* block) noexcept { reko::test_support::release(block); }
void operator delete[](void* block) noexcept { reko::test_support::release(block); }
void operator delete(void* block, std::size_t) noexcept { reko::test_support::release(block); }
void operator delete[](void* block, std::size_t) noexcept { reko::test_support::release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { reko::test_support::release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { reko::test_support::release(block); }
