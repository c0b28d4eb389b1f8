// The encoder's input filter: the standard's 140 Hz high-pass filter, which
// also halves the signal, applied to each frame's new samples.
#pragma once

// The filter memory of the current record to zero.
void g729_pre_process_init();
