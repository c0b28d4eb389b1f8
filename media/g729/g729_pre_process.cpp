// The encoder's input filter (g729_pre_process.h).
#include "media/g729/g729_pre_process.h"

#include "media/g729/g729_state.h"

void g729_pre_process_init() { g729_current_state->pre_process_memory = {}; }
