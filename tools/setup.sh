#!/usr/bin/env bash
# Installs the Debian packages that a goal needs: `tools/setup.sh GROUP...`, the groups below. As
# root it installs what is missing; as anyone else it prints the one line that would (with sudo
# where sudo is there) and fails, so that nothing runs on without its packages.
#
# One package a line, in the group that needs it. Only dpkg-query, dpkg, id, sudo and apt-get are
# run: everything else is the shell's own.
set -euo pipefail

# Building and running the program (make run): the compiler and build tools, and the headers of
# the libraries it opens at run time (SDL2 for the window, libchafa for the terminal, zlib for the
# PDF's page), which bring the libraries with them; nlohmann-json's header writes --json. The
# screenshot's PNG is the program's own and needs no library.
run=(
  cmake
  g++
  libchafa-dev
  libsdl2-dev
  make
  ninja-build
  nlohmann-json3-dev
  pkg-config
  zlib1g-dev
)

# Building and running every test and benchmark (make test), on top of run and package. libpng
# only for the tests, which read the program's PNGs back with it (tests/support).
test=(
  bash-completion
  chromium
  groff-base
  hp2xx
  libbenchmark-dev
  libgtest-dev
  libpng-dev
  librsvg2-bin
  libxdamage-dev
  libxml2-utils
  libxtst6
  pngcheck
  poppler-utils
  python3
  python3-jsonschema
  qpdf
  tmux
  xdotool
  xterm
  xvfb
)

# Making the Debian package (make package), on top of run.
package=(
  dpkg-dev
  file
)

# The aarch64 cross build (preset aarch64) and its run under qemu: the cross compiler, the
# emulator, and Debian's arm64 builds of the libraries the program and its tests link (the
# architecture is added to dpkg for them; libpng for the tests' reading of PNGs).
cross=(
  g++-aarch64-linux-gnu
  libgtest-dev:arm64
  libpng-dev:arm64
  libstdc++6:arm64
  qemu-user
)

# The page (make web): emscripten with its own frozen cache of libraries (no ports), nlohmann's
# header, python3 to serve the site; for its tests Chromium and node. A node that came from
# elsewhere (not Debian's nodejs) is kept: Debian's nodejs and npm would fight it.
web=(
  bash-completion
  chromium
  cmake
  emscripten
  make
  ninja-build
  nlohmann-json3-dev
  python3
  python3-jsonschema
)
command -v node >/dev/null 2>&1 || web+=(nodejs)

# What CI adds: the fuzzers' compiler and run-time, the formatter.
ci=(
  clang
  clang-format
  libclang-rt-14-dev
)

groups=()
wanted=()
for group in "$@"; do
  case $group in
    run | test | package | cross | web | ci) ;;
    *)
      echo "setup: no group \"$group\"; the groups are run, test, package, cross, web and ci" >&2
      exit 2
      ;;
  esac
  groups+=("$group")
  declare -n members=$group
  wanted+=("${members[@]}")
  unset -n members
done
if [ ${#groups[@]} -eq 0 ]; then
  echo "usage: tools/setup.sh GROUP... (run, test, package, cross, web, ci)" >&2
  exit 2
fi

# The goal to name when the user must install first: the widest of the groups asked for.
again="make run"
for group in "${groups[@]}"; do
  case $group in
    package) [ "$again" = "make test" ] || again="make package" ;;
    test) again="make test" ;;
    web) [ "$again" = "make run" ] && again="make web" ;;
  esac
done

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup: not a Debian system; make sure these are installed: ${wanted[*]}" >&2
  exit 0
fi

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) || status=
  if [[ $status != *"install ok installed"* ]]; then
    case " ${missing[*]} " in
      *" $p "*) ;;
      *) missing+=("$p") ;;
    esac
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" = 0 ]; then
  echo "setup: installing ${missing[*]}"
  # A package of another architecture needs that architecture known to dpkg first.
  for p in "${missing[@]}"; do
    [[ $p == *:* ]] || continue
    arch=${p#*:}
    known=" $(dpkg --print-architecture) $(dpkg --print-foreign-architectures) "
    [[ ${known//$'\n'/ } == *" $arch "* ]] || dpkg --add-architecture "$arch"
  done
  # The lists may be missing (a fresh image) or old: without them apt-get finds nothing.
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  exit 0
fi

install="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if command -v sudo >/dev/null 2>&1; then
  install="sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}"
fi
case " ${missing[*]} " in
  *:arm64*) install="${install%%apt-get update*}dpkg --add-architecture arm64 && $install" ;;
esac
echo "setup: missing packages; install them with:"
echo "  $install"
echo "setup: run the line above as root, then run $again again" >&2
exit 1
