// Link rewriting over pages from 1 MB to 10 MB. Each row reports the time per
// byte ("s_per_byte"): pages of the same link density but ten times the size
// should show the same figure, which is what linear time looks like. The
// pathological rows feed single matches and unclosed openings spanning the
// whole page, the inputs that make a backtracking engine recurse once per
// character and overflow the stack.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "publish/links.hpp"

namespace {

using velto::publish::PathMap;

constexpr std::int64_t kMiB = 1 << 20;

const PathMap& storageUrls() {
    static const PathMap urls = [] {
        PathMap map;
        for (int k = 0; k < 100; ++k)
            map.emplace("docs/img/a" + std::to_string(k) + ".png",
                        "https://storage.example/docs/img/a" + std::to_string(k) + ".png");
        map.emplace("i.png", "https://storage.example/i.png");
        return map;
    }();
    return urls;
}

const PathMap& assetHashes() {
    static const PathMap hashes = [] {
        PathMap map;
        for (const auto& [path, url] : storageUrls())
            map.emplace(path, "0123456789abcdef0123456789abcdef");
        return map;
    }();
    return hashes;
}

// One link of the i-th kind: images in and out of the map, page links in
// several forms, a web link; short forms when the page is dense with links.
std::string linkText(std::int64_t i, std::int64_t budget) {
    const auto k = std::to_string(i % 100);
    if (budget < 40) return i % 2 == 0 ? "[a](b.md)\n" : "![](/i.png)\n";
    switch (i % 5) {
        case 0:
            return "![logo](../img/a" + k + ".png)";
        case 1:
            return "[next](sub/p" + k + ".md)";
        case 2:
            return "[up](../intro.md)";
        case 3:
            return "![x](./missing" + k + ".png)";
        default:
            return "[web](https://example.org/a.md)";
    }
}

std::string makePage(std::int64_t size, std::int64_t links) {
    const std::int64_t budget = size / links;
    std::string page;
    page.reserve(static_cast<std::size_t>(size + links * 16));
    static const std::string filler = "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n";
    for (std::int64_t i = 0; i < links; ++i) {
        const std::string link = linkText(i, budget);
        const std::int64_t pad = budget - static_cast<std::int64_t>(link.size()) - 1;
        for (std::int64_t n = 0; n < pad; n += static_cast<std::int64_t>(filler.size()))
            page.append(filler, 0,
                        static_cast<std::size_t>(std::min<std::int64_t>(pad - n, filler.size())));
        page.append(link);
        if (budget >= 40) page.push_back(' ');
    }
    return page;
}

void reportPerByte(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.counters["page_bytes"] = static_cast<double>(bytes);
    state.counters["s_per_byte"] = benchmark::Counter(
        static_cast<double>(bytes),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void rewrite(benchmark::State& state, const std::string& page) {
    for (auto _ : state) {
        std::string out = velto::publish::transformMarkdownLinks(
            page, storageUrls(), assetHashes(), "docs/guide/setup.md", "demo", "README.md");
        benchmark::DoNotOptimize(out.data());
    }
    reportPerByte(state, page.size());
}

// The rewrite a publish runs: the patterns, then the page model for the
// links they miss, with a site that knows some pages.
void rewriteOnSite(benchmark::State& state, const std::string& page) {
    static const velto::publish::LinkSite site = [] {
        auto made =
            velto::publish::LinkSite::forFolder("/p", "docs", velto::markdown::SiteRoot::Project);
        for (int k = 0; k < 100; ++k) made.addPage("docs/guide/sub/p" + std::to_string(k) + ".md");
        made.addPage("docs/intro.md");
        return made;
    }();
    for (auto _ : state) {
        std::string out = page;
        velto::publish::rewriteMarkdownLinks(out, storageUrls(), assetHashes(),
                                             "docs/guide/setup.md", "demo", "README.md", site);
        benchmark::DoNotOptimize(out.data());
    }
    reportPerByte(state, page.size());
}

void BM_RewritePage(benchmark::State& state) {
    const std::string page = makePage(state.range(0), state.range(1));
    state.counters["links"] = static_cast<double>(state.range(1));
    rewrite(state, page);
}
BENCHMARK(BM_RewritePage)
    ->ArgNames({"bytes", "links"})
    ->Args({kMiB, 1'000})
    ->Args({10 * kMiB, 10'000})
    ->Args({kMiB, 10'000})
    ->Args({10 * kMiB, 100'000})
    ->Args({kMiB, 100'000})
    ->Args({10 * kMiB, 1'000'000})
    ->Unit(benchmark::kMillisecond);

void BM_RewritePageOnSite(benchmark::State& state) {
    const std::string page = makePage(state.range(0), state.range(1));
    state.counters["links"] = static_cast<double>(state.range(1));
    rewriteOnSite(state, page);
}
BENCHMARK(BM_RewritePageOnSite)
    ->ArgNames({"bytes", "links"})
    ->Args({kMiB, 1'000})
    ->Args({10 * kMiB, 10'000})
    ->Args({kMiB, 100'000})
    ->Args({10 * kMiB, 1'000'000})
    ->Unit(benchmark::kMillisecond);

// One page link whose target is the whole page.
void BM_OneHugeLink(benchmark::State& state) {
    const std::string page =
        "[x](" + std::string(static_cast<std::size_t>(state.range(0)), 'a') + ".md)";
    rewrite(state, page);
}
BENCHMARK(BM_OneHugeLink)->Arg(kMiB)->Arg(10 * kMiB)->Unit(benchmark::kMillisecond);

// Openings of both link kinds that never close.
void BM_UnclosedOpenings(benchmark::State& state) {
    std::string page;
    while (static_cast<std::int64_t>(page.size()) < state.range(0)) page += "![a](b/c [d](e.m ";
    rewrite(state, page);
}
BENCHMARK(BM_UnclosedOpenings)->Arg(kMiB)->Arg(10 * kMiB)->Unit(benchmark::kMillisecond);

void BM_UnclosedOpeningsOnSite(benchmark::State& state) {
    std::string page;
    while (static_cast<std::int64_t>(page.size()) < state.range(0)) page += "![a](b/c [d](e.m <a ";
    rewriteOnSite(state, page);
}
BENCHMARK(BM_UnclosedOpeningsOnSite)->Arg(kMiB)->Arg(10 * kMiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
