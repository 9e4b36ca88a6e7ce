// Shared libraries opened when they are first needed rather than when the program starts.
//
// A table of a library's functions is a struct with one pointer per function, typed from the
// library's own header. List the functions in an X macro and let SCHNITT_LIBRARY_TABLE declare the
// table and how it is filled:
//
//   #define PNG_FUNCTIONS(X) X(png_create_write_struct) X(png_write_row)
//   SCHNITT_LIBRARY_TABLE(PngLibrary, PNG_FUNCTIONS);
#pragma once

#include <dlfcn.h>  // dlopen, dlsym, dlerror

#include <string>

#define SCHNITT_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
#define SCHNITT_LIBRARY_RESOLVE(name) complete = resolveFunction(library, #name, name) && complete;
#define SCHNITT_LIBRARY_TABLE(Table, FUNCTIONS) \
  struct Table {                                \
    FUNCTIONS(SCHNITT_LIBRARY_POINTER)          \
    bool resolve(void* library) {               \
      bool complete = true;                     \
      FUNCTIONS(SCHNITT_LIBRARY_RESOLVE)        \
      return complete;                          \
    }                                           \
  }

template <typename Function>
bool resolveFunction(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

// Opens the library by its run-time name and fills the table; false when the library or any of
// its functions is missing, and the table must not be used then. `why` is then the loader's own
// reason, which names the library and the cause ("libSDL2-2.0.so.0: cannot open shared object
// file: Too many open files", "...: undefined symbol: SDL_CreateWindow").
template <typename Table>
bool openLibrary(const char* soname, Table& table, std::string& why) {
  ::dlerror();  // a reason left from an earlier call is not this one's
  void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library != nullptr && table.resolve(library))
    return true;
  const char* reason = ::dlerror();  // the last failure: the open, or a missing function
  why = reason != nullptr ? reason : std::string(soname) + ": cannot be loaded";
  return false;
}

// As above, for a caller that has no use for the reason.
template <typename Table>
bool openLibrary(const char* soname, Table& table) {
  std::string why;
  return openLibrary(soname, table, why);
}
