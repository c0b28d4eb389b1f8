// The ring melodies of internal and external calls, from provisioning's
// ring tones.
#include "apps/ring_melodies.h"

#include "media/ringtone_header.h"

str ring_melody_internal() {
    const auto internal = ringtone_services_to_install().internal_ringtone;
    return internal ? internal() : str();
}

str ring_melody_external() {
    const auto external = ringtone_services_to_install().external_ringtone;
    return external ? external() : str();
}
