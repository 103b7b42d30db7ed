#pragma once

// The metrics endpoint's settings: off unless a port is given.

#include <chrono>
#include <cstdint>

struct MetricsConfig {
    std::uint16_t port = 0;     // METRICS/Port; 0: no endpoint
    std::uint32_t address = 0;  // METRICS/Address (host byte order); 0: every local address
    // A scraper whose request is not complete this long after it connected is closed
    // (it waits without a worker meanwhile), and a reply has this long to be taken.
    std::chrono::milliseconds requestTimeout{10000};
    int workers = 4;  // scrapes served at the same time; more wait for a worker
};
