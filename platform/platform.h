// The platform start-up of the whole system.
#pragma once

// Starts the run-time environment, then the console and keyboard layer, then the graphics layer.
void platformStart();
