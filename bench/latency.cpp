// Get Articles from a distant server: the local news server behind a proxy
// that holds every chunk for a delay each way (tests/support), so a round
// trip costs what it costs to a server across the country. Zandrel's batch
// run, a one-at-a-time blocking client and suck fetch the same articles;
// each is timed whole, connection and group selection included. A client
// that waits for each reply before asking for the next is capped by the
// round trip; Zandrel sends its ARTICLE commands ahead.
//
// Usage: bench_latency [--port 119] [--delay 25] [--mbit 0] [--compression Auto]
//                      [--count 400] [--peers 1]
//                      [--large 4000] [--group zandrel.bench] [--zandrel PATH]
// --delay is one way, in ms: 25 gives a round trip of 50 ms. --mbit caps
// each direction of the link to that many Mbit/s (0: no cap). --compression
// is Zandrel's setting. --peers 0 runs only Zandrel over --count and the
// draining client, for rounds that compare settings. The news server
// must run on 127.0.0.1 (scripts/newsd start); the group is filled by
// scripts/newsd when it holds fewer than --large articles.

#include "arguments.h"
#include "news_runs.h"
#include "support/latency_proxy.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;
using namespace bench;

namespace {

struct Options {
    int port = 119;
    int delayMs = 25;
    double mbit = 0;
    std::string compression = "Auto";
    int count = 400;
    int large = 4000;
    std::string group = "zandrel.bench";
    std::string zandrel;
    bool peers = true;
};

void PrepareGroup(const Options& options) {
    long have = 0;
    {
        BlockingNntpClient client;
        ConnectOrThrow(client, options.port);
        if (const auto range = client.group(options.group); range && range->count > 0)
            have = range->last - range->first + 1;
    }
    if (have >= options.large)
        return;
    FillGroup(options.group, options.large - have);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const Arguments arguments(argc, argv);
    Options options;
    options.port = arguments.Int("--port", options.port);
    options.delayMs = arguments.Int("--delay", options.delayMs);
    options.mbit = arguments.Number("--mbit", options.mbit);
    options.compression = arguments.Text("--compression", options.compression);
    options.count = arguments.Int("--count", options.count);
    options.large = arguments.Int("--large", options.large);
    options.group = arguments.Text("--group", options.group);
    options.peers = arguments.Text("--peers", options.peers ? "1" : "0") != "0";
    options.zandrel = arguments.Text("--zandrel", ExeDirectory() + "/zandrel");
    try {
        PrepareGroup(options);
        LatencyProxy proxy("127.0.0.1", options.port, std::chrono::milliseconds(options.delayMs),
                           static_cast<std::int64_t>(options.mbit * 1e6));
        if (proxy.Port() == 0)
            throw std::runtime_error("the proxy cannot listen");
        const NewsSource source{proxy.Port(), options.group, options.zandrel, options.compression};
        const fs::path base =
            fs::temp_directory_path() / ("bench_latency." + std::to_string(::getpid()));
        fs::create_directories(base);

        const ChildResult zandrel = RunZandrel(source, options.count, base);
        const double draining = RunLimitClient(source, options.count);
        const double n = options.count;
        if (!options.peers) {
            std::printf("delay %d ms, %.1f Mbit/s, Compression=%s: zandrel %.1f articles/s, "
                        "draining client %.1f articles/s, ratio %.2f, exit status %d\n",
                        options.delayMs, options.mbit, options.compression.c_str(),
                        n / zandrel.seconds, n / draining, draining / zandrel.seconds,
                        zandrel.status);
            fs::remove_all(base);
            return 0;
        }
        const ChildResult zandrelLarge = RunZandrel(source, options.large, base);
        const double blocking = RunBlockingClient(source, options.count);
        const ChildResult suck = RunSuck(source, options.count, base);
        const long suckFiles = FilesIn(base / "suck" / "msgs");

        std::printf("Get Articles over %d articles of %s through a proxy adding %d ms each way "
                    "(round trip %d ms)",
                    options.count, options.group.c_str(), options.delayMs, 2 * options.delayMs);
        if (options.mbit > 0)
            std::printf(", %.1f Mbit/s", options.mbit);
        std::printf(", Zandrel's Compression=%s", options.compression.c_str());
        std::printf("\n");
        std::printf("  %-16s %8.1f articles/s  (%.2f s, exit status %d)\n", "zandrel BATCH",
                    n / zandrel.seconds, zandrel.seconds, zandrel.status);
        std::printf("  %-16s %8.1f articles/s  (%.2f s)\n", "blocking client", n / blocking,
                    blocking);
        std::printf("  %-16s %8.1f articles/s  (%.2f s, %ld files, exit status %d)\n", "suck",
                    n / suck.seconds, suck.seconds, suckFiles, suck.status);
        std::printf("  %-16s %8.1f articles/s  (%.2f s, 128 in flight)\n", "draining client",
                    n / draining, draining);
        std::printf("  zandrel / draining client %6.2f   (the limit; target >= 0.9)\n",
                    draining / zandrel.seconds);
        std::printf("  zandrel / blocking client %6.1f   (target >= 15)\n",
                    blocking / zandrel.seconds);
        std::printf("  zandrel / suck            %6.1f\n", suck.seconds / zandrel.seconds);
        std::printf("  zandrel BATCH over %d articles: %.1f articles/s (%.2f s, exit status %d)\n",
                    options.large, options.large / zandrelLarge.seconds, zandrelLarge.seconds,
                    zandrelLarge.status);
        std::printf("  zandrel peak memory: %ld KiB for %d articles, %ld KiB for %d (ratio %.2f)\n",
                    zandrel.maxRssKb, options.count, zandrelLarge.maxRssKb, options.large,
                    static_cast<double>(zandrelLarge.maxRssKb) /
                        static_cast<double>(zandrel.maxRssKb));
        fs::remove_all(base);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_latency: %s\n", error.what());
        return 1;
    }
    return 0;
}
