#!/usr/bin/env bash
# Compiles every file of platform/numbers/ on its own with emscripten's em++, the software real
# chosen as the page's build chooses it: its standard library (libc++ 13 in Debian) has no
# std::bit_cast, no ranges, no source_location and no constexpr std::vector, and the numbers must
# do without them. A literal worked out by the compiler is checked too.
# Usage: tools/check-numbers-em.sh [EMXX [SOURCE_DIR]]
set -euo pipefail
emxx=${1:-em++}
cd "${2:-$(dirname "$0")/..}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/literal.cpp" <<'CPP'
#include "platform/numbers/real.h"
static_assert(sizeof(long double) == 16, "the browser's long double is not the x87's");
constexpr Real tenth = 0.1_r;
static_assert(tenth.bits().significand == 0xCCCCCCCCCCCCCCCDull && tenth.bits().signExponent == 0x3ffb);
CPP
# A header as a source that includes it, as its users see it.
for header in platform/numbers/*.h; do
  name=${header##*/}
  printf '#include "%s"\n' "$header" >"$scratch/${name%.h}_h.cpp"
done
# shellcheck disable=SC2016
printf '%s\0' platform/numbers/*.cpp "$scratch"/*.cpp |
  xargs -0 -n 1 -P 4 bash -c 'out=$("$0" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I. "$1" 2>&1) ||
    { grep -v "^em++: error: " <<<"$out" >&2; echo "check-numbers-em.sh: $1 fails" >&2; exit 1; }' "$emxx"
