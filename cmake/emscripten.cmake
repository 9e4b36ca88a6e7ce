# The page's build (preset web): Debian's emscripten, as it is installed. Its cache is frozen: the
# libraries it holds are all there is, and no port (SDL2, libpng, zlib) is built or fetched, so
# none is asked for. EM_CACHE would point emscripten at another cache and have it build there.
if(DEFINED ENV{EM_CACHE})
  message(FATAL_ERROR "EM_CACHE is set ($ENV{EM_CACHE}): the page is built with Debian's own "
    "frozen cache of emscripten's libraries; unset it")
endif()
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# A run-time error ends the run by an exception that the module's entry catches (the process
# lives on for the next scene): caught exceptions in every object and in the link. WebAssembly's
# own exceptions (every browser of the last years and node 17 on have them; the frozen cache holds
# the C++ libraries built for them): emscripten's older kind sends every call that may throw
# through a JavaScript trampoline, a module 9 KB larger gzipped and slower.
set(CMAKE_CXX_FLAGS_INIT "-fwasm-exceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fwasm-exceptions")
