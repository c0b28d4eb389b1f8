/*
 * Wraps text into PMS frames and cuts received frames out of a growing buffer.
 */
#include "interfaces/pms/pms_framing.h"

uint8_t pms_check_byte(const str& text) {
    uint8_t check = static_cast<uint8_t>(pms_etx);
    for (char c : text.view()) check ^= static_cast<uint8_t>(c);
    return check;
}

str pms_frame(const str& text, bool check_byte) {
    str frame;
    frame.reserve(text.length() + 3);
    frame += pms_stx;
    frame += text;
    frame += pms_etx;
    if (check_byte) frame += static_cast<char>(pms_check_byte(text));
    return frame;
}

bool pms_take_frame(str& buffer, bool link_records, str& frame) {
    std::string_view bytes = buffer.view();
    int start = -1;
    int end = -1;
    for (int i = 0; i < static_cast<int>(bytes.size()); ++i) {
        // An STX inside an unfinished frame starts over, so the text of a broken-off frame is
        // discarded.
        if (bytes[i] == pms_stx) {
            start = i + 1;
        } else if (bytes[i] == pms_etx && start >= 0) {
            end = i;
            break;
        }
    }
    if (end < 0) return false;
    frame = buffer.substr(start, end - start);
    int next = end + 1;
    // If the check byte has not arrived yet, nothing is skipped; it then lands ahead of the next
    // STX and is passed over as noise.
    if (next < buffer.length() && !(link_records && bytes[next] == pms_stx)) ++next;
    // Shared, not copied: many small frames in one read cost no copies.
    buffer = buffer.substr_shared(next, buffer.length() - next);
    return true;
}
