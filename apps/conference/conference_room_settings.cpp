// The room's settings as one call of a conference sees them, with the
// overrides of its schedule, and the room's music on hold for members who
// wait (see conference_cobj.h).  Each answer reads the tables afresh.
#include "apps/attendant/attendant_cobj.h"
#include "apps/conference/conference_cobj.h"
#include "channel/audio_posters.h"
#include "db/schema.h"

namespace {

db_table& rs_cobjs() { return memory_table(table_id::cobjs); }

// A schedule's own value, else the room's, else the default.
str overridden(const conference_cobj& call, const str& from_schedule, const str& from_room, const char* fallback) {
    if (call.schedule() != 0 && !from_schedule.empty()) return from_schedule;
    return from_room.empty() ? str(fallback) : from_room;
}

}  // namespace

bool conference_cobj::recording_enabled() const {
    // A schedule's value is final, even when empty.
    return (schedule_ != 0 ? schedule_setting("record") : room_setting("record")) == "true";
}

str conference_cobj::intro_setting() const { return room_setting("intro"); }

str conference_cobj::moderator_enter_action() const {
    return overridden(*this, schedule_setting("mod_enter"), room_setting("mod_enter"), "no_mod");
}

str conference_cobj::moderator_exit_action() const {
    return overridden(*this, schedule_setting("mod_exit"), room_setting("mod_exit"), "no_change");
}

bool conference_cobj::has_chair() const {
    if (key_.empty()) return false;
    db_table& cobjs = rs_cobjs();
    for (int32_t member : cobjs.select2(str("iu"), str(room_, 0), str("i4"), key_)) {
        const str role = member == cobj_ ? role_ : cobjs.get(member, str("i3")).field(0, ' ');
        if (role == "chair") return true;
    }
    return false;
}

bool conference_cobj::no_other_moderator() const {
    if (key_.empty()) return false;
    db_table& cobjs = rs_cobjs();
    for (int32_t member : cobjs.select2(str("iu"), str(room_, 0), str("i4"), key_))
        if (member != cobj_ && cobjs.get(member, str("i3")).field(0, ' ') != "participant") return false;
    return true;
}

void conference_cobj::moh_settings(str& source, str& seek, int32_t& volume, int32_t& entry) const {
    int32_t row = room_setting("moh").to_int();
    if (moh_row_source(row, domain(), source, seek, volume)) entry = row;
}

void conference_cobj::start_moh(const conference_cobj& target) const {
    str source, seek;
    int32_t volume = 100, entry = 0;
    moh_settings(source, seek, volume, entry);
    if (source.empty()) return;
    post_set_mohfile(target.port_, source, seek, volume * 65536 / 100, 4);
}

void conference_cobj::stop_moh_of_others(int32_t own) const {
    if (key_.empty()) return;
    db_table& cobjs = rs_cobjs();
    db_table& legs = memory_table(table_id::legs);
    for (int32_t member : cobjs.select(str("i4"), key_)) {
        if (member == own) continue;
        post_set_mohfile(legs.get(cobjs.get(member, str("leg")).to_int(), str("id")), str(), str(), 0, -512);
    }
}
