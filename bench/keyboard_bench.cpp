// The keyboard: the key test with no key waiting (one look at an idle pipe that never waits), and
// the decoder of a terminal's bytes on long runs of them, in time linear in their length.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/keys/keyboard.h"
#include "platform/keys/stdin_keys.h"  // inputAsTerminalKeys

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

namespace {

// Bytes as a terminal sends them, through a pipe decoded as a terminal's keys, until the key code
// of the 'x' that ends them: the decoder's time for each byte, whatever came before it.
class TerminalBytes {
 public:
  explicit TerminalBytes(std::size_t capacity) {
    if (::pipe(ends_) != 0 || ::fcntl(ends_[1], F_SETPIPE_SZ, static_cast<int>(capacity)) < 0)
      return;
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(ends_[0], STDIN_FILENO);
    inputAsTerminalKeys(true);
    keyboardStart();
    ready_ = true;
  }
  ~TerminalBytes() {
    inputAsTerminalKeys(false);
    if (saved_ >= 0) {
      ::dup2(saved_, STDIN_FILENO);
      ::close(saved_);
    }
    ::close(ends_[0]);
    ::close(ends_[1]);
  }
  bool ready() const { return ready_; }
  // Sends the bytes and an 'x', and takes every key code up to the x's; how many there were.
  std::size_t typeAndRead(const std::string& bytes) {
    const std::string all = bytes + "x";
    if (::write(ends_[1], all.data(), all.size()) != static_cast<ssize_t>(all.size()))
      return 0;
    std::size_t codes = 0;
    while (keyRead() != 'x')
      ++codes;
    return codes;
  }

 private:
  int ends_[2] = {-1, -1};
  int saved_ = -1;
  bool ready_ = false;
};

// A run of ESC bytes (a paste, a program writing into the terminal): one Esc key each.
void BM_EscRun(benchmark::State& state) {
  const std::string run(static_cast<std::size_t>(state.range(0)), '\x1b');
  TerminalBytes input(run.size() + 4096);
  if (!input.ready()) {
    state.SkipWithError("no pipe that large");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(input.typeAndRead(run));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EscRun)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One CSI with that many parameters: dropped whole as it comes, one key press of no meaning.
void BM_ParameterList(benchmark::State& state) {
  std::string sequence = "\x1b[";
  for (std::int64_t i = 0; i < state.range(0); ++i)
    sequence += "1;";
  sequence += "m";
  TerminalBytes input(sequence.size() + 4096);
  if (!input.ready()) {
    state.SkipWithError("no pipe that large");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(input.typeAndRead(sequence));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParameterList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
