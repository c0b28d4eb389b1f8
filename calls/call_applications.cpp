// The application records and their lookup by type text.
#include "calls/call_applications.h"

#include <array>
#include <string_view>

namespace {
// Expanded from the same macro list as the enum, so a name's index is its enumerator's value:
// attendant 0, extcall 1, hunt 2. The casts below rely on this.
constexpr std::array<const char*, call_application_count> application_names = {
#define CALVORN_CALL_APPLICATION_NAME(name) #name,
    CALVORN_CALL_APPLICATIONS(CALVORN_CALL_APPLICATION_NAME)
#undef CALVORN_CALL_APPLICATION_NAME
};

// Indexed the same way; a record that no application has filled holds null handlers only.
std::array<call_application_handlers, call_application_count> application_records;
}  // namespace

std::optional<call_application> find_call_application(const str& type) {
    std::string_view text = type.view();
    for (int i = 0; i < call_application_count; ++i)
        if (text == application_names[static_cast<size_t>(i)]) return static_cast<call_application>(i);
    return std::nullopt;
}

const char* call_application_name(call_application application) {
    return application_names[static_cast<size_t>(application)];
}

call_application_handlers& call_application_to_install(call_application application) {
    return application_records[static_cast<size_t>(application)];
}

// A non-null result proves only that the type is known; each handler in it may still be null.
const call_application_handlers* call_application_of(const str& type) {
    std::optional<call_application> application = find_call_application(type);
    if (!application) return nullptr;
    return &application_records[static_cast<size_t>(*application)];
}

bool call_application_installed(call_application application) {
    // A handler added to the struct must join this chain, or a record with only that one set
    // counts as not installed.
    const call_application_handlers& h = application_records[static_cast<size_t>(application)];
    return h.start || h.on_progress || h.on_connected || h.on_failed || h.on_hangup || h.on_eof || h.on_leg_eof ||
           h.on_dtmf || h.on_leg_dtmf || h.on_timeout || h.on_hold || h.hold_music || h.on_refer ||
           h.restart_greeting;
}

bool start_call_application(int32_t call, const str& type, const call_start& start) {
    const call_application_handlers* handlers = call_application_of(type);
    // Refuses an unknown type and a known type without a start handler alike.
    if (!handlers || !handlers->start) return false;
    handlers->start(call, start);
    return true;
}
