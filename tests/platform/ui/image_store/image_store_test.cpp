/*
 * Exercises an image cache that answers get() from memory and otherwise queues the address for a
 * background load, returning empty until that load ends. FakeSource hands the store a Loader
 * closure that serves bytes per address, counts every call, and can throw or hold on a Gate, so
 * each test can check that an address is fetched exactly once. Tests drive the store the way
 * frames would: they call get() repeatedly, wait with block_until_idle(), then read pending(),
 * cached_bytes() and the returned pictures. StoreOptions set the byte budget, the encoded-size
 * cap, the thread count and the on_close hook.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/image_store/image_store.h"
#include "tests/support/image_bytes.h"
#include "tests/support/loopback_server.h"  // Gate

namespace {

using namespace std::chrono_literals;
using mavo_ui::image_store::ImageStore;
using mavo_ui::image_store::Loader;
using mavo_ui::image_store::StoreOptions;
using reko::test_support::Gate;

// Builds a w by h PNG of one solid colour; the tests read back only the dimensions, so the colour
// values play no part.
std::vector<uint8_t> png(int w, int h) {
    return reko::test_support::encode_png(w, h, reko::test_support::solid_rgba(w, h, 9, 8, 7));
}

// Serves fixed bytes per address and counts how often each address is asked for.
class FakeSource {
public:
    void serve(const std::string& address, std::vector<uint8_t> bytes) {
        std::lock_guard lock(mutex_);
        bytes_[address] = std::move(bytes);
    }
    void fail_with_exception(const std::string& address) {
        std::lock_guard lock(mutex_);
        throwing_.push_back(address);
    }
    int calls(const std::string& address) const {
        std::lock_guard lock(mutex_);
        auto it = calls_.find(address);
        return it == calls_.end() ? 0 : it->second;
    }

    // The closure captures this, so the FakeSource must outlive the store and every load it
    // starts. The gate is waited on before the mutex is taken, so a held load blocks neither
    // serve() nor calls(). The call is counted before the throw check, so a throwing address still
    // shows one call.
    Loader loader(Gate* gate = nullptr) {
        return [this, gate](const std::string& address) -> std::optional<std::vector<uint8_t>> {
            if (gate) gate->wait(10s);
            std::lock_guard lock(mutex_);
            ++calls_[address];
            // A listed address throws after being counted, so a test can check that a load failing
            // with an exception is treated like any other empty result.
            for (const auto& t : throwing_)
                if (t == address) throw std::runtime_error("loader broke");
            auto it = bytes_.find(address);
            if (it == bytes_.end()) return std::nullopt;
            // Returns a copy of the stored bytes, so repeated loads of one address get the same
            // data.
            return it->second;
        };
    }

private:
    // Mutable so that the const calls() can lock. One mutex guards all three containers, because
    // loader threads and the test thread touch them at the same time.
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<uint8_t>> bytes_;
    std::map<std::string, int> calls_;
    std::vector<std::string> throwing_;
};

TEST(ImageStore, QueuesAnUnknownAddressAndAnswersFromTheCacheOnceLoaded) {
    FakeSource source;
    source.serve("a", png(6, 4));
    ImageStore store(source.loader());

    // The first get only queues the load and answers empty.
    EXPECT_FALSE(store.get("a"));
    ASSERT_TRUE(store.block_until_idle(10s));
    EXPECT_EQ(store.pending(), 0u);
    for (int frame = 0; frame < 5; ++frame) {
        auto image = store.get("a");
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), 6u);
        EXPECT_EQ(image->height(), 4u);
    }
    // Five answers from the cache still leave the loader called once.
    EXPECT_EQ(source.calls("a"), 1);
    // Copies of the store share one cache.
    ImageStore copy = store;
    // The copy answers at once, and the call count staying at 1 proves it did not load again.
    EXPECT_TRUE(copy.get("a"));
    EXPECT_EQ(source.calls("a"), 1);
}

TEST(ImageStore, RemembersAddressesThatGaveNoPictureAndDoesNotFetchThemAgain) {
    FakeSource source;
    // Bytes that are not an image: the load succeeds, but the store is expected to find no picture
    // in them.
    source.serve("garbage", {'<', 'h', 't', 'm', 'l', '>'});
    source.serve("huge", [] {
        // A real PNG grown past the store's byte cap.
        auto bytes = png(2, 2);
        // Padding with zeros to 64 KiB puts the file at twice the 32 KiB max_encoded_bytes set
        // below.
        bytes.resize(64 * 1024, 0);
        return bytes;
    }());
    source.fail_with_exception("throws");
    StoreOptions options;
    options.decode.max_encoded_bytes = 32 * 1024;
    ImageStore store(source.loader(), options);

    const std::string addresses[] = {"missing", "garbage", "huge", "throws"};
    // Four kinds of failure: no bytes, undecodable bytes, bytes over the cap, and an exception.
    // Each one answers empty on the first ask.
    for (const auto& a : addresses) EXPECT_FALSE(store.get(a));
    ASSERT_TRUE(store.block_until_idle(10s));
    for (int frame = 0; frame < 3; ++frame)
        for (const auto& a : addresses) EXPECT_FALSE(store.get(a)) << a;
    EXPECT_EQ(store.pending(), 0u);
    // Each failure is remembered: three more rounds of gets cause no second fetch.
    for (const auto& a : addresses) EXPECT_EQ(source.calls(a), 1) << a;
}

TEST(ImageStore, ASlowLoadIsPendingUntilItEnds) {
    FakeSource source;
    source.serve("slow", png(2, 2));
    Gate gate;
    ImageStore store(source.loader(&gate));

    EXPECT_FALSE(store.get("slow"));
    // A second ask while the load is held on the gate does not queue it again, so pending() stays
    // at 1.
    EXPECT_FALSE(store.get("slow"));
    EXPECT_EQ(store.pending(), 1u);
    // With the gate still shut, the 20 ms wait times out and returns false, and the load stays
    // pending.
    EXPECT_FALSE(store.block_until_idle(20ms));
    EXPECT_EQ(store.pending(), 1u);

    // Opening the gate lets the waiting loader return, after which the store goes idle.
    gate.open();
    ASSERT_TRUE(store.block_until_idle(10s));
    EXPECT_EQ(store.pending(), 0u);
    EXPECT_TRUE(store.get("slow"));
    EXPECT_EQ(source.calls("slow"), 1);
}

TEST(ImageStore, LoadsManyAddressesOnceEach) {
    FakeSource source;
    std::vector<std::string> addresses;
    // Each address gets a different width, 1 + i, so a mix-up between addresses would show as a
    // wrong width.
    for (int i = 0; i < 24; ++i) {
        addresses.push_back("img" + std::to_string(i));
        source.serve(addresses.back(), png(1 + i, 2));
    }
    ImageStore store(source.loader());
    // Three rounds of asks run before any wait; asking again for a queued address must not queue
    // it twice.
    for (int frame = 0; frame < 3; ++frame)
        for (const auto& a : addresses) (void)store.get(a);
    ASSERT_TRUE(store.block_until_idle(10s));
    for (size_t i = 0; i < addresses.size(); ++i) {
        auto image = store.get(addresses[i]);
        ASSERT_TRUE(image) << addresses[i];
        EXPECT_EQ(image->width(), i + 1);
        EXPECT_EQ(source.calls(addresses[i]), 1);
    }
}

TEST(ImageStore, EvictsTheLeastRecentlyAskedForPictureWhenOverItsByteBudget) {
    FakeSource source;
    for (const char* a : {"a", "b", "c"}) source.serve(a, png(10, 10));  // 400 bytes of pixels each
    StoreOptions options;
    // Room for exactly two 400-byte pictures, so loading a third must evict one.
    options.cache_bytes = 800;
    ImageStore store(source.loader(), options);

    auto load = [&](const char* a) {
        (void)store.get(a);
        ASSERT_TRUE(store.block_until_idle(10s));
    };
    load("a");
    load("b");
    // Touching a after b makes b the least recently asked for, so c evicts b rather than a.
    ASSERT_TRUE(store.get("a"));  // a is now more recent than b
    load("c");
    // a and c together hold 2 × 400 = 800 bytes.
    EXPECT_EQ(store.cached_bytes(), 800u);
    EXPECT_TRUE(store.get("a"));
    EXPECT_TRUE(store.get("c"));
    // Evicted for room: fetched again it would only push another picture out, frame after frame.
    for (int frame = 0; frame < 5; ++frame) EXPECT_FALSE(store.get("b"));
    EXPECT_EQ(store.pending(), 0u);
    EXPECT_EQ(source.calls("b"), 1);
    // a was never evicted, so it too was fetched only once.
    EXPECT_EQ(source.calls("a"), 1);
}

TEST(ImageStore, APictureLargerThanTheWholeBudgetIsNotKeptNorFetchedAgain) {
    FakeSource source;
    source.serve("big", png(20, 20));
    StoreOptions options;
    // A 20 by 20 picture holds 20 × 20 × 4 = 1600 bytes of pixels, sixteen times this 100-byte
    // budget.
    options.cache_bytes = 100;
    ImageStore store(source.loader(), options);
    (void)store.get("big");
    ASSERT_TRUE(store.block_until_idle(10s));
    for (int frame = 0; frame < 5; ++frame) EXPECT_FALSE(store.get("big"));
    // Nothing was kept, yet the address is not fetched again.
    EXPECT_EQ(store.cached_bytes(), 0u);
    EXPECT_EQ(source.calls("big"), 1);
}

// Pictures far larger than they are drawn are decoded to the box they cover, so a page of them
// stays small.
TEST(ImageStore, DecodesToTheBoxThePictureIsDrawnAt) {
    FakeSource source;
    source.serve("wide", png(1600, 900));
    source.serve("square", png(1000, 1000));
    ImageStore store(source.loader());
    (void)store.get("wide", 320, 180);
    (void)store.get("square", 320, 180);
    ASSERT_TRUE(store.block_until_idle(10s));
    auto wide = store.get("wide", 320, 180);
    auto square = store.get("square", 320, 180);
    ASSERT_TRUE(wide && square);
    // 1600×900 already has the box's 16:9 shape, so scaling by 0.2 gives exactly 320×180.
    EXPECT_EQ(std::pair(wide->width(), wide->height()), std::pair(320u, 180u));
    // 1000×1000 is scaled by the larger of 320/1000 and 180/1000, which is 0.32. That gives
    // 320×320, covering the box in both directions.
    EXPECT_EQ(std::pair(square->width(), square->height()), std::pair(320u, 320u))
        << "covers the box, cropped when drawn";
    // The cache counts decoded pixels at 4 bytes each: (57,600 + 102,400) × 4 = 640,000 bytes.
    EXPECT_EQ(store.cached_bytes(), (320u * 180u + 320u * 320u) * 4u);
}

TEST(ImageStore, ALoadOutlivingTheStoreEndsWithoutHarmAndFreesTheState) {
    // Its destructor fulfils a promise, so the test can see when the loader closure, which holds
    // the last shared_ptr to it, is destroyed.
    struct Sentinel {
        std::promise<void> gone;
        ~Sentinel() { gone.set_value(); }
    };
    auto sentinel = std::make_shared<Sentinel>();
    std::future<void> gone = sentinel->gone.get_future();
    Gate gate;
    std::promise<void> started;
    {
        ImageStore store([sentinel, &gate, &started](const std::string&) -> std::optional<std::vector<uint8_t>> {
            started.set_value();
            gate.wait(10s);
            return png(2, 2);
        });
        // Dropping the test's own reference leaves the loader closure as the Sentinel's only
        // owner.
        sentinel.reset();
        (void)store.get("x");
        // Waiting until the loader has started makes sure the store is destroyed during a load,
        // not before the load ran.
        ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
    }
    // The store is gone while its thread is inside the loader.
    EXPECT_EQ(gone.wait_for(0s), std::future_status::timeout);
    gate.open();
    // Once the loader returns, the closure and its Sentinel are released within the timeout.
    EXPECT_EQ(gone.wait_for(10s), std::future_status::ready);
}

// A store that goes tells its loader once, so that loads waiting on a silent server end then; a
// thread that sleeps for want of work wakes for a new address.
TEST(ImageStore, ClosingTellsTheLoaderOnceAndNewWorkWakesAnIdleThread) {
    FakeSource source;
    source.serve("a", png(2, 2));
    source.serve("b", png(3, 3));
    // Counted by on_close; the test expects one call after both handles are gone, not one call per
    // copy.
    int closed = 0;
    {
        StoreOptions options;
        // With one thread, the second address must wake the same thread that went idle after the
        // first load.
        options.threads = 1;
        options.on_close = [&closed] { ++closed; };
        ImageStore store(source.loader(), options);
        // A second handle to the same store; both are destroyed at the closing brace.
        const ImageStore copy = store;
        (void)store.get("a");
        ASSERT_TRUE(store.block_until_idle(30s));
        EXPECT_TRUE(store.get("a"));
        // The one thread is idle now, waiting for work.
        (void)store.get("b");
        ASSERT_TRUE(store.block_until_idle(30s));
        EXPECT_TRUE(store.get("b"));
        EXPECT_EQ(closed, 0);
    }
    // Both handles are gone by now, and the hook ran exactly once.
    EXPECT_EQ(closed, 1);
}

}  // namespace
