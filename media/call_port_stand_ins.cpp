// Stand-in for the call port operations of the dialog layer.
// Each does the least the port table and the dialog preparation rely on
// and is replaced by its owner's code.
#include "media/call_port.h"

// Dialog layer: a hang-up only notes its cause for now.
void call_port::hangup(const str& cause) { hangup_cause = cause; }

// Dialog layer: no INFO leaves before the dialogs send requests.
void call_port::send_info(const str&, const str&) {}

// Dialog layer: the Contact is made from contact_text when dialogs exist.
void call_port::make_contact() {}
