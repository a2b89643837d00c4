// A sign-in's own cost by the number of live sessions, the sweep of expired
// ones included:
//   cmake --build build-bench --target bench_sessions && build-bench/bench/bench_sessions
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include "internal/auth/session.h"
#include "tests/unit/auth/manual_clock.h"

namespace {

// Enough users that none reaches the cap on sessions per user.
std::uint64_t UserOf(std::int64_t signIn, std::int64_t live) {
  const std::int64_t users = std::max<std::int64_t>(live / 16, 1);
  return static_cast<std::uint64_t>(signIn % users + 1);
}

// Sign-ins at a steady rate that keeps `live` sessions: each one finds the
// oldest just expired, so every sign-in also sweeps one.
void SignInAtSteadyRate(benchmark::State& state) {
  const auto live = state.range(0);
  auto clock = std::make_shared<auth::ManualClock>();
  auth::SessionManager sessions(clock);
  const auto step =
      std::chrono::duration_cast<std::chrono::nanoseconds>(auth::kSessionLifetime) / live;
  for (std::int64_t i = 0; i < live; ++i) {
    sessions.CreateSession(UserOf(i, live), "driver");
    clock->Advance(step);
  }
  std::int64_t signIns = 0;
  for (auto _ : state) {
    clock->Advance(step);
    benchmark::DoNotOptimize(sessions.CreateSession(UserOf(++signIns, live), "driver"));
  }
  state.counters["table"] = static_cast<double>(sessions.Size());
}
BENCHMARK(SignInAtSteadyRate)->Arg(1000)->Arg(10000)->Arg(100000);

// A sign-in and its sign-out amid `live` sessions that all stay live: the
// signed-out entries the expiry queue keeps are compacted now and then.
void SignInAndOutAmidLiveSessions(benchmark::State& state) {
  const auto live = state.range(0);
  auth::SessionManager sessions(std::make_shared<auth::ManualClock>());
  for (std::int64_t i = 0; i < live; ++i) {
    sessions.CreateSession(UserOf(i, live), "driver");
  }
  std::int64_t signIns = 0;
  for (auto _ : state) {
    const auto session = sessions.CreateSession(UserOf(++signIns, live), "driver");
    sessions.DeleteSession(session->ID);
  }
  state.counters["table"] = static_cast<double>(sessions.Size());
}
BENCHMARK(SignInAndOutAmidLiveSessions)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
