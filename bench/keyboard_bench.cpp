// The key test with no key waiting: one look at standard input (an idle pipe) that never waits.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/keys/keyboard.h"

namespace {

// Standard input is an open pipe with nothing in it for the benchmark's time, then as it was.
void BM_KeyWaitingWithNoKey(benchmark::State& state) {
  int ends[2];
  if (::pipe(ends) != 0) {
    state.SkipWithError("no pipe");
    return;
  }
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(ends[0], STDIN_FILENO);
  keyboardStart();
  for (auto _ : state)
    benchmark::DoNotOptimize(keyWaiting());
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(ends[0]);
  ::close(ends[1]);
}
BENCHMARK(BM_KeyWaitingWithNoKey);

}  // namespace
