// Distinct and repeated addresses go into the capture list with duplicates checked through
// the store's address index, as the extractor does it (a repeated address replaces the older
// row). Reported: the cost of one address when the list holds about 1 k, 100 k and 1 M rows,
// each the mean over the next 1000 addresses, in one run that inserts over a million.
#include "tolvane/harvest/CaptureStore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>

namespace {

class AddressFeed {
  public:
    // Nine addresses in ten are new; the tenth repeats one listed earlier.
    SharedText next() {
        const bool repeat = distinct_ > 0 && random_() % 10 == 0;
        const size_t n = repeat ? random_() % distinct_ : distinct_++;
        return makeSharedText("http://media" + std::to_string(n % 997) + ".example/dir/" +
                              std::to_string(n) + ".mp3");
    }

  private:
    std::mt19937 random_{7};
    size_t distinct_ = 0;
};

void addWithDuplicateCheck(CaptureStore& store, const SharedText& address) {
    if (std::optional<RowId> older = store.firstWithAddress(CaptureList::All, *address)) {
        store.remove(CaptureList::All, *older);
    }
    CaptureRow row;
    row.caption = "type";
    row.direction = "dir";
    row.address = address;
    store.append(CaptureList::All, std::move(row));
    if (store.size(CaptureList::All) % 4096 == 0) {
        store.takeEvents(CaptureList::All);  // as the view would
    }
}

void BM_AddressCostAsTheListGrows(benchmark::State& state) {
    constexpr int kWindow = 1000;
    for (auto _ : state) {
        CaptureStore store;
        AddressFeed feed;
        for (auto [rows, counter] : {std::pair{size_t{1000}, "ns_per_address_at_1k"},
                                     {size_t{100000}, "ns_per_address_at_100k"},
                                     {size_t{1000000}, "ns_per_address_at_1M"}}) {
            while (store.size(CaptureList::All) < rows) {
                addWithDuplicateCheck(store, feed.next());
            }
            std::vector<SharedText> window;
            for (int i = 0; i < kWindow; ++i) {
                window.push_back(feed.next());  // made beforehand: only the store is timed
            }
            const auto start = std::chrono::steady_clock::now();
            for (const SharedText& address : window) {
                addWithDuplicateCheck(store, address);
            }
            const std::chrono::duration<double, std::nano> spent =
                std::chrono::steady_clock::now() - start;
            state.counters[counter] = spent.count() / kWindow;
        }
    }
}

BENCHMARK(BM_AddressCostAsTheListGrows)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
