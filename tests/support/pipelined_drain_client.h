// The fastest a client can fetch articles from a server: `depth` ARTICLE
// commands kept in flight on one connection, each reply only drained (its
// bytes counted to the terminating "." line, nothing decoded or kept). The
// benchmarks measure Zandrel against it as the limit.
//
//   BlockingNntpClient client;
//   client.connect("127.0.0.1", 119);
//   const auto range = client.group("zandrel.bench");
//   const DrainResult drained = DrainArticles(client, range->first, range->last);
#pragma once

#include "blocking_nntp_client.h"

#include <cstdint>
#include <string>

struct DrainResult {
    std::int64_t Articles = 0; // 220 replies
    std::int64_t Missing = 0;  // any other reply
    std::uint64_t Bytes = 0;   // everything the server sent
    bool Ok = false;           // every reply arrived
    std::string Failure;       // what went wrong otherwise
};

// ARTICLE first..last in the group the client has selected, `depth` at a
// time, over the client's connection (which stays open).
DrainResult DrainArticles(BlockingNntpClient& client, std::int64_t first, std::int64_t last,
                          int depth = 128);
