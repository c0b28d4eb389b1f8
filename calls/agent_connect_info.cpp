// Stand-in for the agent information sent to trunk legs: nothing is sent.
#include "calls/agent_connect_info.h"

void send_agent_connect_info(int32_t, int32_t) {}
