// Stand-in until moving legs between calls is built: tells nothing.
#include "calls/agent_connect_info.h"

void send_agent_connect_info(int32_t, int32_t) {}
