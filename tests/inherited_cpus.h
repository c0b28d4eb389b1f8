// The CPUs a test was given, for the servers it starts.
//
// A server holds its real-time RTP thread to the CPUs of the setting
// affinity_mask, and to CPU 0 when the setting is empty (the CPUs it was
// given when CPU 0 is not among them).  Every test that starts a server
// program writes this setting from the CPU set the test inherited, so that
// no test run takes a core it was not given (CTest, a CI runner or taskset
// may have given it others).
#pragma once

#include <sched.h>

#include <cstdint>
#include <string>

// The mask of CPUs 0 to 31 of this process's affinity, the form the setting
// takes; 0 when none of them is allowed (the server then keeps the inherited
// set).
inline uint32_t inherited_cpu_mask() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    uint32_t mask = 0;
    for (int cpu = 0; cpu < 32; ++cpu)
        if (CPU_ISSET(cpu, &set)) mask |= uint32_t{1} << cpu;
    return mask;
}

// The settings-file element that holds the RTP thread to the inherited CPUs.
inline std::string inherited_affinity_setting() {
    return "<affinity_mask>" + std::to_string(inherited_cpu_mask()) + "</affinity_mask>";
}
