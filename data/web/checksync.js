// The event text that makes a desk phone fetch its configuration again, or
// restart.  Replace this file to answer phones by their User-Agent.
system.checksync = function (userAgent, reboot) {
    return reboot ? "check-sync;reboot=true" : "check-sync";
};
