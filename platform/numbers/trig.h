// Sine and cosine of an extended real, worked out in integer arithmetic so that every
// architecture and both kinds of Real get the same bits.
#pragma once

#include "platform/numbers/format.h"

namespace softreal {

// sin x and cos x, rounded to nearest from a value good to about 2^-150 of the result: the
// correctly rounded result unless the exact one lies that close to a halfway point. |x| from 2^62
// on, an infinity and a NaN give the indefinite NaN with the invalid flag (a quiet NaN passes).
Bits sin(Bits x, unsigned& flags);
Bits cos(Bits x, unsigned& flags);

}  // namespace softreal
