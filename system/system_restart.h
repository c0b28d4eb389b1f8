// The restart inside the process after a configuration restore.
//
// Stand-in for the restart inside the process: failover file and database.
// The full restart also empties the call and leg tables, opens the web, TFTP
// and SIP ports again and sends the "Restart" notice; the restore needs the
// two loads to take effect.
#pragma once

void system_restart();
