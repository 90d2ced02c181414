// Moving the tone settings between `config` and the host's scripting descriptor.
#pragma once

#include <cstdint>

// Overlays `config` with the values of the host's descriptor, then disposes of
// the descriptor. Returns 0 when parameters were supplied, -1 otherwise.
// *displayDialog receives 1 when the host asks for the dialog during playback.
int16_t ReadScriptParams(uint8_t* displayDialog);

// Records `config` in a new descriptor that the host then owns. Always 0.
int16_t WriteScriptParams();
