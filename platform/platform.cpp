// The platform start-up.
#include "platform/platform.h"

#include "platform/runtime.h"

void platformStart() { runtimeStart(); }
