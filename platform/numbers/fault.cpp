// The arithmetic's fault hook.
#include "platform/numbers/fault.h"

#include <cstdlib>

namespace {

RealFaultHook faultHook = nullptr;

}  // namespace

void realSetFaultHook(RealFaultHook hook) {
  faultHook = hook;
}

void realFaultAt(int code, const void* address) {
  if (faultHook != nullptr)
    faultHook(code, address);
  std::_Exit(code);
}

void realFault(int code) {
  // The call instruction itself, so that addr2line names the line that failed.
  realFaultAt(code, static_cast<const char*>(__builtin_return_address(0)) - 1);
}
