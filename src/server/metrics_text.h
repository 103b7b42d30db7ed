#pragma once

// The metrics endpoint's page: a snapshot written in the Prometheus text exposition
// format 0.0.4 or in OpenMetrics 1.0, whichever the scraper's Accept header prefers.

#include <string>

#include "server/metrics_snapshot.h"

enum class MetricsFormat { kPrometheusText, kOpenMetrics };

// The format for an Accept header (nullptr when there is none): OpenMetrics when a media
// range for application/openmetrics-text (version 1.0.0 or none) has a q-value above 0
// and at least as high as that of text/plain (version 0.0.4 or none) and of the
// wildcards; otherwise the text format, which also serves every header that names
// neither.
MetricsFormat ChooseMetricsFormat(const char* accept);

// The Content-Type of a page in format.
const char* MetricsContentType(MetricsFormat format);

// Decodes the snapshot's registers into metrics. Readings the registers mark as failed
// (0xFFFF, an unreadable memory status, a load byte past 100 %) are left out rather
// than published as numbers.
std::string RenderMetrics(const MetricsSnapshot& snapshot, MetricsFormat format);
