#pragma once
// A strict reader of the Prometheus text exposition format (version 0.0.4), for tests: every
// line a "# HELP", a "# TYPE" or a sample; a sample's metric declared by one TYPE before it;
// names and label names as the format allows, label values quoted, values numbers; no series
// twice; counters named "..._total"; the text ends with a newline.
#include <map>
#include <string>

struct Prometheus_Samples {
    std::string Error;                    // "" when the text is well formed
    std::map<std::string, double> Series; // "name{label=\"value\"}" -> value, as written
    std::map<std::string, std::string> Types;
};

Prometheus_Samples Read_Prometheus_Text(const std::string& text);
