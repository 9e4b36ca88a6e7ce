// The module's files, all in its memory: what a run writes on standard output and standard error,
// and the files it writes at a path (the plot file, an exported picture). Standard input is at its
// end, as `schnitt </dev/null`. The C library's descriptor calls of the page's build end in
// web/files.cpp, so that the module needs no file system of emscripten's.
#pragma once

#include <string>

// What the run wrote on standard output and standard error since the last call, taken.
std::string takeStandardOutput();
std::string takeStandardError();

// The file at the path, whole ("" where there is none), and its removal.
std::string fileContents(const std::string& path);
void removeFile(const std::string& path);
