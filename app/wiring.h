// The wiring: the one place that connects the folder libraries.
//
// A lower library calls a higher one only through a hook slot: a function
// pointer in a record of the lower library (`keep_alive_duties`,
// `database_start_services`, ...), a single hook (`set_format_url_encoder`),
// a row of the main loop's poll set (`set_poll_source`) or a handler row of
// the message channel (`set_srv_command_handler`).  Each folder that fills
// slots offers one record of what it installs (`install_<folder>` in
// `<folder>/installs.h`); `install_wiring` calls them in the order of the
// libraries, lowest first, once at start-up before anything runs that could
// call a slot.
//
// `hook_slots` is the map of every slot: where it is declared and whether it
// is installed, a test seam or left out.  The wiring test holds the map to
// the truth after `install_wiring`, and the records' sizes to the number of
// their rows, so a new slot is listed and, unless the system does without
// it, installed.
#pragma once

#include <span>

// Installs every folder's record, lowest folder first.  Once, on the main
// thread, before the threads start.
void install_wiring();
// The program's wiring: `install_wiring` and then the actions that change
// the host (`install_host_changes`), which tests that run the wiring leave
// out.
void install_program_wiring();

// One hook slot.  `state` is "installed", "test seam": a slot with a
// built-in behaviour that only tests replace, or "left out": a slot of a part
// the system does without, which stays empty.
struct hook_slot {
    const char* record;  // the record or hook family that holds the slot
    const char* name;    // the slot within it
    const char* owner;   // the folder that declares the slot and calls it
    const char* state;
    bool (*installed)();  // whether the slot holds a function now
};
std::span<const hook_slot> hook_slots();

