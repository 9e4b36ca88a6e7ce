// The software extended real's traps.
#include "platform/real_soft.h"

#include "platform/runtime.h"

void softRealFault(unsigned flags) {
  // The order in which the x87 reports them: an invalid operand before a zero divisor before an
  // overflowing result.
  int code = 0;
  if ((flags & realflag::invalid) != 0)
    code = 207;
  else if ((flags & realflag::divideByZero) != 0)
    code = 200;
  else if ((flags & realflag::overflow) != 0)
    code = 205;
  if (code != 0)
    runErrorAt(code, static_cast<const char*>(__builtin_return_address(0)) - 1);
}
