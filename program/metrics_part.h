#pragma once
// The metrics endpoint's part in start-up and shutdown, off unless Metrics_Port is set: an HTTP
// server on a thread of its own, listening on Metrics_Address (127.0.0.1 when empty), serving
// GET /metrics (Prometheus text) and GET /health (one-line JSON), 404 for anything else. The
// intake and the dispatcher only bump atomic counters; the server reads them, so a slow scrape
// never holds up a frame. The object table's gauges, which only the window thread may read,
// are taken there once a second. The counters outlive the part.
#include "program/program_parts.h"

struct Dispatcher_Counters;
struct Receiver_Counters;

Program_Part Metrics_Part(const Receiver_Counters& receiver, const Dispatcher_Counters& automation);
