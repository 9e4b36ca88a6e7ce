// Standard input in the page: at its end, as `schnitt </dev/null` has it. The terminal's keys
// (platform/keys/stdin_keys.cpp, its escape sequences and pointer reports) never come there: the
// page's own keys and pointer reach the exploration as events of their own (entry.cpp).
#include "platform/keys/stdin_keys.h"

void stdinPollKeys(std::deque<InputEvent>& events, int waitMs) {
  (void)waitMs;
  // Every wait after the end of input ends at once, so the run goes through.
  InputEvent end;
  end.kind = InputEvent::Kind::end;
  end.code = endOfInputKey;
  events.push_back(end);
}

void stdinKeysReset() {}

void inputAsTerminalKeys(bool on) {
  (void)on;
}
