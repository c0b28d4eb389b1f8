// Stand-in for the script engine's check-sync function.
#include "script/check_sync.h"

str js_check_sync(const str&, bool reboot) { return str(reboot ? "check-sync;reboot=true" : "check-sync"); }

str check_sync_event(const str& user_agent) { return js_check_sync(user_agent, false); }
