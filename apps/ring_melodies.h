// The ring melodies of calls that ring extensions: the names of the ring
// tones that device provisioning marks for internal and for external calls
// (the ring-tone description), written into a call's "melody" when neither
// the called account nor the call names one.  Empty while provisioning has
// not filled the ring-tone services or marks no such tone.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include "core/str.h"

str ring_melody_internal();
str ring_melody_external();
