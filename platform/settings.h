// What the user can choose before the run starts: the command line and the settings that are
// checked before anything is opened.
#pragma once

// The program's name and version, as --version prints them.
extern const char* const programName;
extern const char* const programVersion;

// --help (-h) and --version print to standard output and end the process with status 0; any other
// argument is one line on standard error and status 2. Returns only without arguments.
void readCommandLine(int argc, char** argv);

// Checks the settings whose wrong value would change what the run writes: one line on standard
// error and status 2 for the first wrong one. Opens nothing and draws nothing.
void checkSettings();

// SCHNITT_PLOTTER: true for "on"; false when it is unset, empty, "off" or anything else.
bool plotterCopyOn();
