// The keyboard: PC key codes, a key without a character as 0 and then its scan code.
#pragma once

#include <cstdint>

void keyboardStart();    // the keyboard layer of the platform start-up
bool keyWaiting();       // true while a key code waits; blocks a few milliseconds at most
std::uint8_t keyRead();  // waits for a key code and returns it
