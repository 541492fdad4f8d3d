/*
 * Holds one shared set of metric definitions and writes the starting values of the play-time
 * metrics into the engine's game state. Tables owns the set, built on first use; the getter, the
 * test setter and StartPlayTimeMetrics all go through it, so replaced tables take effect at the
 * next start.
 */
#include "framework/game/metrictables.h"

#include "engine/foundation/config.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/online/gamestate.h"

namespace orvel::corvane {

using CV50::TString;

namespace {

MetricTables& Tables() {
    static MetricTables tables;
    return tables;
}

}  // namespace

const MetricTables& GetMetricTables() { return Tables(); }

void SetMetricTablesForTest(MetricTables tables) { Tables() = std::move(tables); }

void StartPlayTimeMetrics() {
    CV50::TGameState* store = CV50::TGameState::GetInstance();
    if (store == nullptr) {
        CV50::DebugLog(CV50::FormatArgs("ERROR: no game state for the play-time metrics"));
        return;
    }
    const MetricTables& tables = Tables();
    for (const std::string& counter : tables.counters) store->SetStateInt(TString(counter.c_str()), 0);
    for (const auto& [name, enumeration] : tables.enumerations) {
        auto text = enumeration.values.find(enumeration.defaultValue);
        // A default without an entry in values is stored under its own name: "easy" mapped to "1"
        // stores "1", and unmapped it stores "easy".
        const std::string& shown = text != enumeration.values.end() ? text->second : enumeration.defaultValue;
        store->SetState(TString(name.c_str()), TString(shown.c_str()));
    }
    store->SetState(TString("ScreenName"), TString());
    store->SetState(TString("LastScreen"), TString());
    store->SetStateInt(TString("ScreenPlayTime"), 1);
    store->SetState(TString("VersionNumber"), CV50::GetConfig(TString("version")));
}

}  // namespace orvel::corvane
