// Mapping a search answer of 1 MiB, as large as the site's biggest, into catalogue records: the
// JSON read, the walk over every item and the records the backend hands on. Budget: 5 ms.

#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "backend/live_backend.h"
#include "platform/site/answers.h"

namespace {

// The target size of the generated answer; the builder below stops adding items once it is within
// 256 bytes of it.
constexpr size_t k_answer_bytes = 1024 * 1024;

// One result the way the site sends it, with the tracking, menu and thumbnail noise that makes
// up most of a real answer.
std::string video_item(size_t i) {
    // The format arguments vary each item: {0} is the index, {1} cycles through 97 creators, {2}
    // gives 1 to 23 hours ago, {3} gives 0 to 58 minutes, and {4} grows by 37 views per item. For
    // example, i = 100 gives creator 3, 9 hours ago and 101:16 shown as 41:16, with 4700 views.
    return fmt::format(
        R"({{"videoRenderer":{{"videoId":"vid{0:08}","thumbnail":{{"thumbnails":[{{"url":"https://i.example/vi/vid{0:08}/hq720.jpg?sqp=-oaymwEcCOgCEMoBSFXyq4qpAw4IARUAAIhCGAFwAcABBg==&rs=AOn4CLAgGPHykvHQvLcwgZDuV4uGeIakgw","width":360,"height":202}},{{"url":"https://i.example/vi/vid{0:08}/hq720.jpg?sqp=-oaymwEcCNAFEJQDSFXyq4qpAw4IARUAAIhCGAFwAcABBg==&rs=AOn4CLAQ6dDTUTuA6F3qW-DQ5hoq5eKAWQ","width":720,"height":404}}]}},"title":{{"runs":[{{"text":"Result number {0} with a title of ordinary length"}}],"accessibility":{{"accessibilityData":{{"label":"Result number {0} 2 minutes, 16 seconds"}}}}}},"longBylineText":{{"runs":[{{"text":"Creator {1}","navigationEndpoint":{{"clickTrackingParams":"CJsDENwwGAAiEwiIhJeP5amSAxW0ZnoFHcQoLWLKAQT1-qAn","commandMetadata":{{"webCommandMetadata":{{"url":"/@creator{1}","webPageType":"WEB_PAGE_TYPE_CHANNEL","rootVe":3611,"apiUrl":"/youtubei/v1/browse"}}}},"browseEndpoint":{{"browseId":"UCcreator{1:014}","canonicalBaseUrl":"/@creator{1}"}}}}}}]}},"publishedTimeText":{{"simpleText":"{2} hours ago"}},"lengthText":{{"accessibility":{{"accessibilityData":{{"label":"2 minutes, 16 seconds"}}}},"simpleText":"{3}:16"}},"viewCountText":{{"simpleText":"{4} views"}},"navigationEndpoint":{{"clickTrackingParams":"CJsDENwwGAAiEwiIhJeP5amSAxW0ZnoFHcQoLWIyBnNlYXJjaFIEdGVzdJoBAxD0JMoBBPX6oCc=","commandMetadata":{{"webCommandMetadata":{{"url":"/watch?v=vid{0:08}","webPageType":"WEB_PAGE_TYPE_WATCH","rootVe":3832}}}},"watchEndpoint":{{"videoId":"vid{0:08}","params":"qgMEdGVzdLoDCwiWq7aLxba60cEBugMKCNrtvMv50eSFcroDCwijooXQtf6gjsEBugMKCJDjrNWa0oSiULoDCwj8x6KH56WvisoB"}}}},"badges":[{{"metadataBadgeRenderer":{{"style":"BADGE_STYLE_TYPE_SIMPLE","label":"New","trackingParams":"CJsDENwwGAAiEwiIhJeP5amSAxW0ZnoFHcQoLWI="}}}}],"ownerText":{{"runs":[{{"text":"Creator {1}","navigationEndpoint":{{"browseEndpoint":{{"browseId":"UCcreator{1:014}","canonicalBaseUrl":"/@creator{1}"}}}}}}]}},"shortViewCountText":{{"simpleText":"1.8k views"}},"menu":{{"menuRenderer":{{"items":[{{"menuServiceItemRenderer":{{"text":{{"runs":[{{"text":"Add to queue"}}]}},"icon":{{"iconType":"ADD_TO_QUEUE_TAIL"}},"trackingParams":"CKADEP6YBBgQIhMIiISXj-WpkgMVtGZ6BR3EKC1iygEE9fqgJw=="}}}},{{"menuServiceItemRenderer":{{"text":{{"runs":[{{"text":"Save to Watch later"}}]}},"icon":{{"iconType":"WATCH_LATER"}}}}}}]}}}},"channelThumbnailSupportedRenderers":{{"channelThumbnailWithLinkRenderer":{{"thumbnail":{{"thumbnails":[{{"url":"https://yt3.example/creator{1}=s68-c-k-c0x00ffffff-no-rj","width":68,"height":68}}]}}}}}},"detailedMetadataSnippets":[{{"snippetText":{{"runs":[{{"text":"A description snippet that runs for a line or two, as search results show them under the title."}}]}}}}]}}}})",
        i, i % 97, i % 23 + 1, i % 59, 1000 + i * 37);
}

std::string search_answer_of_1_mib() {
    std::string items;
    // Whole items are appended until the text reaches 1 MiB minus 256 bytes, so the last item can
    // carry it somewhat past 1 MiB.
    for (size_t i = 0; items.size() < k_answer_bytes - 256; ++i) {
        // A comma goes before every item but the first, so the array stays valid JSON.
        if (i) items += ",";
        items += video_item(i);
    }
    // The suffix closes the wrapper exactly: the items array, two objects, the outer contents
    // array, then the remaining five objects.
    return R"({"contents":{"twoColumnSearchResultsRenderer":{"primaryContents":{"sectionListRenderer":{"contents":[{"itemSectionRenderer":{"contents":[)" +
           items + "]}}]}}}}}";
}

void BM_MapSearchAnswerOf1MiB(benchmark::State& state) {
    // The answer is built once, before the timed loop, so its formatting cost is not measured.
    const std::string body = search_answer_of_1_mib();
    size_t videos = 0;
    for (auto _ : state) {
        auto items = mavo_site::read_search(body);
        std::vector<reko::Video> mapped;
        for (const auto& item : *items) {
            // Only video entries are mapped; any other kind of item in the parsed list is passed
            // over.
            if (const auto* v = std::get_if<mavo_site::VideoItem>(&item)) {
                mapped.push_back(reko::backend::live::video_from_item(*v, "https://i.example"));
            }
        }
        // This is overwritten on each iteration, so the counter reports the videos found in one
        // answer, not a sum over iterations.
        videos = mapped.size();
        // This keeps the compiler from discarding the mapped records as unused.
        benchmark::DoNotOptimize(mapped);
    }
    state.counters["videos"] = static_cast<double>(videos);
    // Each iteration reads the whole body, so bytes processed is iterations times body size, which
    // lets the benchmark report throughput.
    state.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(state.iterations()) * body.size()));
}
BENCHMARK(BM_MapSearchAnswerOf1MiB)->Unit(benchmark::kMillisecond);

}  // namespace
