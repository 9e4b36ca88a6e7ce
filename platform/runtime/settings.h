// What the user can choose before the run starts besides the scene: the settings of the
// environment, each of which an option may give in its place, all read here and checked before
// anything is opened.
#pragma once

#include <string>

#include "platform/runtime/option_reader.h"

// The program's name and version, as --version prints them, with the copyright line and the
// licence's name, both taken from the LICENSE file by the build.
extern const char* const programName;
extern const char* const programVersion;
extern const char* const programCopyright;  // "Copyright (C) 2026 The schnitt developers"
extern const char* const programLicense;    // "MIT"

// The options of this room, in place of their variables: --screenshot PATH and --plot[=PATH].
void addSettingOptions(OptionTable& table);

// From now on the setting `variable` (SCHNITT_DISPLAY, ...) is `value`, as the option `option`
// ("--display") gave it, whatever the environment says.
void overrideSetting(const char* variable, const char* option, std::string value);

// Forgets every option given in place of a variable: the environment decides again.
void forgetOverrides();

// The setting: the option given in its place, else the environment's variable; nullptr where
// neither is. `source` names where the value came from, for messages ("--display" or
// "SCHNITT_DISPLAY").
const char* setting(const char* variable, const char** source = nullptr);

// Checks the settings whose wrong value would change what the run writes: one line on standard
// error and status 2 for the first wrong one. Opens nothing and draws nothing.
void checkSettings();

// "" when the environment's settings are sound, else the line checkSettings would write.
std::string settingsProblem();

// --plot, else SCHNITT_PLOTTER: true for "on"; false when it is unset, empty, "off" or anything
// else.
bool plotterCopyOn();

// --display, else SCHNITT_DISPLAY; nullptr or "" when detection decides.
const char* displaySetting(const char** source = nullptr);

// --screenshot, else SCHNITT_SCREENSHOT; nullptr or "" for no screenshot.
const char* screenshotSetting();

// The path behind a port's variable (SCHNITT_LPT1, SCHNITT_COM1): --plot=PATH for the printer
// port, else the variable's value; nullptr or "" for the port's default device.
const char* portSetting(const char* variable);

// The environment's part of --help: the variables, what each means and what wins over it.
extern const char* const settingsHelp;
