#pragma once
// The metric definition tables the online bridge actions look names up in,
// and the play-time metrics start that StartFramework runs before it makes
// the hiscore service. Main thread only.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvel {
namespace corvane {

// Metric definitions by name. The program fills none of them, so every lookup
// finds nothing there; tests fill them through SetMetricTablesForTest.
struct MetricEnumeration {
    std::string defaultValue;                   // a value name
    std::map<std::string, std::string> values;  // value name to the text stored
};
struct MetricEvent {
    std::string kind;                                         // the block kind: "begin-<kind>"
    std::vector<std::pair<std::string, std::string>> values;  // (value kind, value name): "add-<kind>"
};
struct MetricTables {
    std::vector<std::string> counters;
    std::map<std::string, MetricEnumeration> enumerations;
    std::map<std::string, MetricEvent> events;
};
const MetricTables& GetMetricTables();
// Tests only: replaces the tables (an empty MetricTables clears them).
void SetMetricTablesForTest(MetricTables tables);

// Sets every counter to 0 and every enumeration to its default, then
// "ScreenName" and "LastScreen" to "", "ScreenPlayTime" to 1 (which starts
// that metrics timer) and "VersionNumber" to the configuration value version.
// Logs and does nothing without a game-state store.
void StartPlayTimeMetrics();

}  // namespace corvane
}  // namespace orvel
