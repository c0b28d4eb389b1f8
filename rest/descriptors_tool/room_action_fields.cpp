// The fields of the front desk's room commands (rest/rooms.h): the
// parameters of a check-in or check-out and the time of "setwakeup".  The
// rows are described in described_fields.h.
#include "rest/descriptors_tool/described_fields.h"

namespace {

using namespace field;

constexpr field_descriptor room_action_rows[] = {
    text("name"), email("email"), text("dialplan"), money("credit"), clock("wakeuptime"),
};

}  // namespace

std::span<const field_descriptor> room_action_fields() { return room_action_rows; }
