/*
 * Keeps the process's settings in one locked table and reports changes made through SetConfig.
 * Readers share the lock and get copies, so no reference into the map escapes; writers take it
 * alone.
 */
#include "engine/foundation/config.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace CV50 {

namespace {
std::atomic<ConfigReaction> gReaction{nullptr};
}  // namespace

TConfigTable& TConfigTable::Instance() {
    // Never destroyed: static destructors and late threads may still read it at exit.
    static TConfigTable* const table = new TConfigTable();
    return *table;
}

TString TConfigTable::Get(const TString& key, const TString& defaultValue) const {
    std::shared_lock lock(mutex_);
    auto it = map_.find(key);
    return it != map_.end() ? it->second : defaultValue;
}

bool TConfigTable::Contains(const TString& key) const {
    std::shared_lock lock(mutex_);
    return map_.find(key) != map_.end();
}

void TConfigTable::Set(const TString& key, const TString& value) {
    std::unique_lock lock(mutex_);
    map_.insert_or_assign(key, value);
}

// Takes the exclusive lock even for a key that exists, since it may insert; try_emplace leaves an
// existing value untouched.
TString TConfigTable::GetOrInsertEmpty(const TString& key) {
    std::unique_lock lock(mutex_);
    return map_.try_emplace(key, TString("")).first->second;
}

void TConfigTable::Clear() {
    std::map<TString, TString> old;
    {
        std::unique_lock lock(mutex_);
        old.swap(map_);
    }
    // The old entries are released outside the lock.
}

size_t TConfigTable::Size() const {
    std::shared_lock lock(mutex_);
    return map_.size();
}

std::vector<std::pair<TString, TString>> TConfigTable::Snapshot() const {
    std::shared_lock lock(mutex_);
    return {map_.begin(), map_.end()};
}

ConfigReaction SetConfigReaction(ConfigReaction reaction) { return gReaction.exchange(reaction); }

TString GetConfig(const TString& key, const TString& defaultValue) {
    return TConfigTable::Instance().Get(key, defaultValue);
}

bool GetConfigFlag(const TString& key) {
    const TString value = TConfigTable::Instance().Get(key);
    // atoi's reading (leading blanks, sign, digits) without its undefined overflow.
    return std::strtoll(value.CStr(), nullptr, 10) != 0;
}

void SetConfig(const TString& key, const TString& value) {
    TConfigTable::Instance().Set(key, value);
    // Loaded once into a local, so a reaction removed by another thread cannot turn null between
    // test and call. The table is unlocked by now, so the reaction may read or set configuration
    // itself; setting calls it again.
    if (ConfigReaction reaction = gReaction.load()) reaction(key, value);
}

}  // namespace CV50
