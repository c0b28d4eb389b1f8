// The host reboot of the web interface as the automatic reboot needs it:
// the reason "reboot" for the next start, the file systems flushed, the
// announcement, 10 s, then the reboot through the host seam; "Reboot
// failed" when the seam refuses.
//
// Stand-in for the web interface's own system actions.
#pragma once

void reboot_system();
