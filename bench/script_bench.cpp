// Calls into Lua and coroutine round trips through TScript, each beside the
// bare LuaJIT loop doing the same work.

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "engine/app/script.h"

namespace {

using CV50::TScript;

constexpr int kCalls = 1000000;
constexpr int kRoundTrips = 100000;

void SetRate(benchmark::State& state, const char* name) {
    // A rate counter is divided by the elapsed time when reported, so the plain iteration total
    // goes in: 1,000,000 calls over 0.05 s reads as 20,000,000 a second.
    state.counters[name] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void ScriptCall(benchmark::State& state) {
    TScript script;
    script.DoLuaString("function empty() end");
    lua_State* L = script.GetLuaState();
    for (auto _ : state) {
        // The lookup by name stays inside the timed loop, as in BareCall, so both sides pay for
        // it.
        lua_getglobal(L, "empty");
        benchmark::DoNotOptimize(script.RunFunction(0, 0));
    }
    SetRate(state, "calls/s");
}
BENCHMARK(ScriptCall)->Iterations(kCalls);

void BareCall(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_dostring(L, "function empty() end");
    for (auto _ : state) {
        lua_getglobal(L, "empty");
        // The call pops the function and asks for no results, so the stack stays level over a
        // million iterations.
        benchmark::DoNotOptimize(lua_pcall(L, 0, 0, 0));
    }
    SetRate(state, "calls/s");
    lua_close(L);
}
BENCHMARK(BareCall)->Iterations(kCalls);

void ScriptRoundTrip(benchmark::State& state) {
    TScript script;
    script.DoLuaString("return function() while true do coroutine.yield() end end");
    for (auto _ : state) benchmark::DoNotOptimize(script.Step());
    SetRate(state, "round trips/s");
}
BENCHMARK(ScriptRoundTrip)->Iterations(kRoundTrips);

void BareRoundTrip(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // The new thread stays on L's stack, which keeps the collector from freeing it during the
    // loop.
    lua_State* co = lua_newthread(L);
    // Loading only leaves the chunk on co's stack: the first resume starts it, and later ones
    // continue after the yield. The endless loop keeps it resumable.
    luaL_loadstring(co, "while true do coroutine.yield() end");
    for (auto _ : state) benchmark::DoNotOptimize(lua_resume(co, 0));
    SetRate(state, "round trips/s");
    lua_close(L);
}
BENCHMARK(BareRoundTrip)->Iterations(kRoundTrips);

}  // namespace

BENCHMARK_MAIN();
