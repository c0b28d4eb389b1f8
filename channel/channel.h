// Start-up of the message channel.
#pragma once

// Installs the channel's hooks in the lower libraries (the registry's
// setting poster, the control timer thread's flush of the control-to-server
// queue, the resolver's query sender) and names the drain callbacks and the
// resolver's timer callbacks in the statistics.  Once,
// during single-threaded start-up.
void init_channel();
