// What the media layer installs in the folders below it: the entries of the
// RTP thread and of the media file thread, the call ports as the SIP receive path sees
// them, and the capture command.  The folder's one record of what
// it installs; the wiring (app/wiring.cpp) calls it at start-up, before the
// threads start.
#pragma once

void install_media();
