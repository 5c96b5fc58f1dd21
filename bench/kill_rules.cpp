// Kill rules against fetching everything: Zandrel's batch run over a whole
// group, once without rules and once with rules that keep out half of its
// articles (those with an even number in their Subject), through a proxy
// adding a delay each way. Each run is timed whole; the proxy counts the
// bytes on the wire both ways.
//
// Usage: bench_kill_rules [--port 119] [--delay 25] [--count 20000]
//                         [--group zandrel.bench.kill] [--zandrel PATH]
// The news server must run on 127.0.0.1 (scripts/newsd start); the group is
// made and filled with --count articles when it holds none.

#include "arguments.h"
#include "news_runs.h"
#include "support/latency_proxy.h"

#include <QCoreApplication>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;
using namespace bench;

namespace {

struct Options {
    int port = 119;
    int delayMs = 25;
    int count = 20000;
    std::string group = "zandrel.bench.kill";
    std::string zandrel;
};

struct Measured {
    ChildResult run;
    std::size_t wireBytes = 0;
};

Measured RunWhole(const Options& options, const fs::path& home, const std::string& rules) {
    LatencyProxy proxy("127.0.0.1", options.port, std::chrono::milliseconds(options.delayMs));
    if (proxy.Port() == 0)
        throw std::runtime_error("the proxy cannot listen");
    fs::remove_all(home);
    fs::create_directories(home / "WORK");
    WriteFile(
        home / "ZANDREL.INI",
        "[NNTP]\r\nNNTP Server=127.0.0.1\r\nNNTP Remote Port=" + std::to_string(proxy.Port()) +
            "\r\n[Identity]\r\nOrganization=\r\n[Qwk]\r\nQwk ID=BENCH\r\nWork Directory=" +
            (home / "WORK").string() + "\r\n");
    WriteFile(home / "GROUPS.DAT", options.group + " 1 0\r\n");
    if (!rules.empty())
        WriteFile(home / "KILL.TXT", rules);
    Measured measured;
    measured.run = RunChild({options.zandrel, "BATCH", "GET"}, home);
    measured.wireBytes = proxy.ServerByteCount() + proxy.ClientBytes().size();
    return measured;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const Arguments arguments(argc, argv);
    Options options;
    options.port = arguments.Int("--port", options.port);
    options.delayMs = arguments.Int("--delay", options.delayMs);
    options.count = arguments.Int("--count", options.count);
    options.group = arguments.Text("--group", options.group);
    options.zandrel = arguments.Text("--zandrel", ExeDirectory() + "/zandrel");
    try {
        {
            BlockingNntpClient client;
            ConnectOrThrow(client, options.port);
            const auto range = client.group(options.group);
            if (!range || range->count == 0)
                FillGroup(options.group, options.count);
        }
        // The fill's subjects end "<i> of <count>": an even last digit is half.
        std::string rules;
        for (const char digit : {'0', '2', '4', '6', '8'})
            rules += std::string("*  Subject  contains  ") + digit + " of \r\n";
        const fs::path base =
            fs::temp_directory_path() / ("bench_kill_rules." + std::to_string(::getpid()));
        const Measured all = RunWhole(options, base / "all", "");
        const Measured half = RunWhole(options, base / "half", rules);
        std::printf("Get Articles of the whole group %s through a proxy adding %d ms each way\n",
                    options.group.c_str(), options.delayMs);
        std::printf("  %-22s %8.2f s  %12zu bytes on the wire  (exit status %d)\n", "every article",
                    all.run.seconds, all.wireBytes, all.run.status);
        std::printf("  %-22s %8.2f s  %12zu bytes on the wire  (exit status %d)\n",
                    "half killed by rules", half.run.seconds, half.wireBytes, half.run.status);
        std::printf("  time %.2f, bytes %.2f of fetching everything\n",
                    half.run.seconds / all.run.seconds,
                    static_cast<double>(half.wireBytes) / static_cast<double>(all.wireBytes));
        fs::remove_all(base);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_kill_rules: %s\n", error.what());
        return 1;
    }
    return 0;
}
