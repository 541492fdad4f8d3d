#include "engine/app/application.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace CV50 {

namespace {
std::atomic<TApplication*> g_application{nullptr};
TApplicationParts g_leastParts;
std::atomic<TApplicationParts*> g_parts{nullptr};
}  // namespace

void SetApplicationParts(TApplicationParts* parts) { g_parts.store(parts); }
TApplicationParts* GetApplicationParts() {
    TApplicationParts* parts = g_parts.load();
    return parts != nullptr ? parts : &g_leastParts;
}

TApplication* GetApplication() { return g_application.load(std::memory_order_acquire); }

TApplication::TApplication(TPlatform* platform) : platform_(platform) {
    resetTasks_ = new TTaskList();
    g_application.store(this, std::memory_order_release);
}

TApplication::~TApplication() {
    g_application.store(nullptr, std::memory_order_release);
    delete resetTasks_;
}

uint32_t TApplication::GetTime() const {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TApplication::Sleep(uint32_t ms) const { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
void TApplication::ShortPause() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

}  // namespace CV50
