// What billing installs in the folders below it: the CDR date and the rate
// index load of the database start-up, the records of an ended leg (with
// the call snapshot they read), the extensions' last activity, the
// inbound rate of trunk calls, and
// the prepaid credit, money and advice-of-charge services of the charging
// tick, the system's call-quality history in the statistics file and the
// memory report's "extcall" member.  The folder's one record of what it installs; the
// wiring (app/wiring.cpp) calls it at start-up.
#pragma once

void install_billing();
