// The T.30 procedure of a T.38 fax session (see t38_session.h).
//
// Frames are held in the bit order in which T.30 writes its tables: the
// first bit of each octet is its most significant bit (control C0/C8, DIS
// 01).  FIF bit n (numbered from 1 as in T.30) is therefore bit 7 - (n-1)%8
// of FIF octet (n-1)/8.
#include "media/fax/t38_session.h"

#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "media/fax/hdlc.h"

namespace {

// Five seconds in the unit of `clock_ns`. The deadline is set on entering `receive_dcs` and
// compared at each tick spent in that state.
constexpr uint64_t dcs_wait_ns = 5000000000ull;
// The first DIS is not counted: the expiries that bring the count to 1, 2 and 3 send DIS again,
// the one that brings it to 4 fails the session.
constexpr int32_t dis_repeat_limit = 3;
constexpr int training_ones = 12;     // octets FF before the zeros of the training check
// With the 12 ones this makes 1944 octets, and 1944 * 8 / 9600 is 1.62 s. A tick carries 24
// octets, which is 192 bits or 20 ms at 9600 bit/s, so the check takes 81 ticks.
constexpr int training_zeros = 1932;  // 1.5 s at 9600 bit/s, with the ones 1.62 s
constexpr int page_lead_ones = 256;
constexpr int page_pad_zeros = 16;
// What `load_page` puts around a page; it must stay equal to the octets added there, or the
// percentage drifts from what is sent.
constexpr uint32_t page_overhead = page_lead_ones + 2 * page_pad_zeros;  // 288
// Octets of page data between two progress reports. At 24 octets a tick the step is passed after
// 42 ticks (1008 octets), so a report comes about every 0.84 s.
constexpr uint32_t progress_step = 1000;

const char* const state_names[] = {
#define X(name, number, text) text,
    CALVORN_T38_STATES
#undef X
};
constexpr int state_numbers[] = {
#define X(name, number, text) number,
    CALVORN_T38_STATES
#undef X
};
constexpr int state_count = sizeof state_names / sizeof state_names[0];
// Guards the lookup in `t38_state_name`: the names sit in table order but are indexed by state
// number, so a gap or a swapped row in `CALVORN_T38_STATES` must stop the build instead of naming
// the wrong state.
constexpr bool numbered_in_order() {
    for (int i = 0; i < state_count; ++i)
        if (state_numbers[i] != i) return false;
    return true;
}
static_assert(numbered_in_order(), "the state table is indexed by state number");

// Takes ints because values such as 0xFF do not fit a signed char in a braced list; each is cut to
// one octet when appended.
str octets(std::initializer_list<int> list) {
    str s;
    for (int b : list) s.append(static_cast<char>(b));
    return s;
}

// FIF bit n, numbered from 1; missing octets read as 0.
int fif_bit(const str& fif, int n) {
    // For example, bit 15 is octet 14 / 8 = 1 and shift 7 - 14 % 8 = 1, the bit that is set in
    // 0x62 and clear in 0x60. `n` must be at least 1.
    return (fif.at((n - 1) / 8) >> (7 - (n - 1) % 8)) & 1;
}

const char* truth(int bit) {
    return bit ? "true" : "false";
}

// The DIS dump that goes with its log line.
str describe_dis(const str& fif) {
    // Bit 11 is the most significant of the four. The DIS this session sends has 0x76 as its
    // second FIF octet; bits 11 to 14 are 1, 1, 0, 1 there, which gives 13.
    int rate = 8 * fif_bit(fif, 11) + 4 * fif_bit(fif, 12) + 2 * fif_bit(fif, 13) + fif_bit(fif, 14);
    bool third = fif_bit(fif, 16) != 0;
    int width = third ? 2 * fif_bit(fif, 17) + fif_bit(fif, 18) : 0;
    int length = third ? 2 * fif_bit(fif, 19) + fif_bit(fif, 20) : 0;
    int scan = third ? 4 * fif_bit(fif, 21) + 2 * fif_bit(fif, 22) + fif_bit(fif, 23) : 0;
    str text("storeAndForward = %s\nrealTimeInternetFax = %s\nthirdGenerationMobileNetwork = %s\n"
             "v8Capabilities = %s\noctetsPreferred = %s\npolling = %s\nreceiverFaxOperation = %s\n",
             format_arg_cstr(truth(fif_bit(fif, 1))), format_arg_cstr(truth(fif_bit(fif, 3))),
             format_arg_cstr(truth(fif_bit(fif, 4))), format_arg_cstr(truth(fif_bit(fif, 6))),
             format_arg_cstr(truth(fif_bit(fif, 7))), format_arg_cstr(truth(fif_bit(fif, 9))),
             format_arg_cstr(truth(fif_bit(fif, 10))));
    text += str("dataSignallingRate = %d\nhighResolution = %s\ntwoDimensionalCodingCapability = %s\n"
                "recordingWidth = %d\nrecordingLengthCapability = %d\nminimumScanLineTime = %d\n",
                format_arg_int(rate), format_arg_cstr(truth(fif_bit(fif, 15))),
                format_arg_cstr(truth(fif_bit(fif, 16))), format_arg_int(width), format_arg_int(length),
                format_arg_int(scan));
    return text;
}

}  // namespace

const char* t38_state_name(t38_state state) {
    int n = static_cast<int>(state);
    return n >= 0 && n < state_count ? state_names[n] : "failed";
}

// Also run by the constructor. The state is assigned directly, so no transition is logged and no
// progress is posted. The local id and the CED choice are emptied too, so `set_ids` and
// `set_ced_first` have to come after this call; until an id is set `is_active` is false.
void t38_session::clear() {
    state_ = t38_state::idle;
    state_ticks_ = 0;
    ced_first_ = false;
    packets_.clear();
    packets_.set_log_context(port_, domain_);
    remote_id_.clear();
    local_id_.clear();
    document_.reset();
    hdlc_input_.clear();
    dcs_deadline_ = 0;
    dis_repeats_ = 0;
    pages_.clear();
    pages_sent_ = 0;
    send_buffer_.clear();
    bytes_sent_ = 0;
    bytes_at_last_report_ = 0;
    bytes_expected_ = 0;
}

void t38_session::set_port(int32_t port, int32_t domain) {
    port_ = port;
    // A port outside 0 to 1023, such as 1024 for none, gets domain 0, which turns off the
    // per-domain log in `on_dis`.
    domain_ = port >= 0 && port < 1024 ? domain : 0;
    packets_.set_log_context(port_, domain_);
}

// Every change of state after `clear` goes through here, because entering a state restarts its
// tick count and may queue its frame. DIS, CFR and MCF are queued here, so entering the state
// again sends them again. DCS, MPS, EOP and DCN are not: the caller queues those before it changes
// the state.
void t38_session::set_fax_state(t38_state state) {
    log_domain_message(log_category::media, 7, domain_, "Port %d: Going from %s to %s", format_arg_int(port_),
                       format_arg_cstr(t38_state_name(state_)), format_arg_cstr(t38_state_name(state)));
    state_ = state;
    state_ticks_ = 0;
    report_fax_progress();
    switch (state) {
        case t38_state::send_dis: {
            // CSI: the local id, blank-filled to 20 characters, last
            // character first, each with its bit order reversed.
            str csi = octets({0xFF, 0xC0, 0x02});
            // An id of "123" gives 17 blanks (0x20 reversed is 0x04) and then CC 4C 8C for 3, 2,
            // 1. Characters past the twentieth are left out.
            for (int i = 19; i >= 0; --i)
                csi.append(static_cast<char>(reverse_bits(i < local_id_.length() ? local_id_.at(i) : ' ')));
            // Both frames go into one call so that they follow each other in one transmission;
            // control C0 says that more frames follow, C8 marks the last. In the FIF, 0x76 has bit
            // 15 set and bit 16 clear: fine resolution is offered, two-dimensional coding is not.
            packets_.queue_hdlc_frames({csi, octets({0xFF, 0xC8, 0x01, 0x00, 0x76, 0x1E})});
            break;
        }
        case t38_state::receive_dcs:
            // Each entry, also the one after a repeated DIS, starts a full new wait.
            dcs_deadline_ = clock_ns() + dcs_wait_ns;
            break;
        case t38_state::send_cfr:
            packets_.queue_hdlc_frame(octets({0xFF, 0xC8, 0x21}));
            break;
        case t38_state::send_mcf:
            packets_.queue_hdlc_frame(octets({0xFF, 0xC8, 0x31}));
            break;
        default:
            break;
    }
}

void t38_session::reset_fax_state() {
    // A session already idle keeps its tick count, so a reset there does not delay the start.
    // Queued pages stay, so a sending session takes the sending path of `tick_idle` again.
    if (state_ != t38_state::idle) set_fax_state(t38_state::idle);
}

void t38_session::queue_fax_page(const str& page, int32_t pages) {
    if (pages_.empty() && pages > 0) {
        log_domain_message(log_category::media, 7, domain_, "Port %d: Preparing to send %d pages",
                           format_arg_int(port_), format_arg_int(pages));
        // `pages` serves the log line and this reservation; how many pages go out depends on how
        // many are queued. The cap keeps a huge count from reserving memory for it.
        pages_.reserve(static_cast<size_t>(pages < fax_page_limit ? pages : fax_page_limit));
    }
    log_domain_message(log_category::media, 9, domain_, "Port %d: Page %d with %d bytes", format_arg_int(port_),
                       format_arg_int(static_cast<int32_t>(pages_.size())), format_arg_int(page.length()));
    pages_.push_back(page);
    bytes_expected_ += static_cast<uint32_t>(page.length());
}

// `t` is the tick count before this tick. The role is chosen anew at each tick: a session with the
// CED choice or without pages goes on to `send_dis`, one with pages to `receive_dis`.
void t38_session::tick_idle(int32_t t) {
    if (ced_first_) {
        // No signal, CED, no signal again, then DIS 3.8 s after the start.
        if (t == 10 || t == 180) packets_.send_t30_indicator(t38_indicator::no_signal);
        if (t == 20) packets_.send_t30_indicator(t38_indicator::ced);
        // The packet layer keeps its last output and `next_t38_packet` returns it at every tick,
        // so an indicator must be cleared one tick later or it would go out again and again.
        if (t == 11 || t == 21 || t == 181) packets_.clear_output();
        if (++state_ticks_ >= 190) set_fax_state(t38_state::send_dis);
    } else if (!pages_.empty()) {
        if (t == 10) packets_.send_t30_indicator(t38_indicator::no_signal);
        if (t == 11) {
            packets_.clear_output();
            set_fax_state(t38_state::receive_dis);
        }
        ++state_ticks_;
    } else {
        if (t == 20) packets_.send_t30_indicator(t38_indicator::no_signal);
        if (t == 21) packets_.clear_output();
        // Without CED, no signal goes out after 0.4 s and DIS is queued at the thirtieth tick, 0.6
        // s after the start.
        if (++state_ticks_ >= 30) set_fax_state(t38_state::send_dis);
    }
}

// The training check and the pages: no signal, the training indicator,
// then from 300 ms on up to 24 octets of the send buffer per tick.
void t38_session::tick_data(int32_t t) {
    // The empty buffer is noticed on the tick after the last data, so the closing no signal gets a
    // packet of its own. For the training check, data goes out at `t` 15 to 95 and the end is seen
    // at 96.
    if (t == 0 || (t >= 15 && send_buffer_.empty())) {
        packets_.send_t30_indicator(t38_indicator::no_signal);
        if (t >= 15) {
            if (state_ == t38_state::send_page) {
                log_domain_message(log_category::media, 7, domain_, "Port %d: Finished sending page %d",
                                   format_arg_int(port_), format_arg_int(pages_sent_ + 1));
                // Counted before `pages_left` is asked, so that the answer is about the pages
                // after this one. With two pages the count is 1 after the first, which gives MPS,
                // and 2 after the second, which gives EOP. `on_mcf` relies on the same count.
                ++pages_sent_;
                if (pages_left()) {
                    packets_.queue_hdlc_frame(octets({0xFF, 0xC8, 0xF2}));
                    set_fax_state(t38_state::send_mps);
                } else {
                    packets_.queue_hdlc_frame(octets({0xFF, 0xC8, 0xF4}));
                    set_fax_state(t38_state::send_eop);
                }
            } else {
                set_fax_state(t38_state::receive_cfr);
            }
            return;  // the new state starts its own count
        }
    } else if (t == 1 || t == 6) {
        // Ends the indicator of the tick before, no signal at 0 or training at 5; the ticks up to
        // 15 then stay silent.
        packets_.clear_output();
    } else if (t == 5) {
        packets_.send_t30_indicator(t38_indicator::v29_9600_training);
    } else if (t >= 15) {
        // A page of 1000 octets makes 1288 with its lead and padding: 53 packets of 24 octets and
        // a last one of 16. When exactly 24 octets are left they already count as last, so the end
        // field always carries data.
        int n = send_buffer_.length() < t38_packets::max_t4_octets ? send_buffer_.length() : t38_packets::max_t4_octets;
        bool last = send_buffer_.length() <= t38_packets::max_t4_octets;
        packets_.send_t4_data(send_buffer_.left(n), last ? 0xF0 : 0xE0);
        // Training octets use the same buffer but are no part of the fax, so they stay out of the
        // progress.
        if (state_ == t38_state::send_page) bytes_sent_ += static_cast<uint32_t>(n);
        if (last) {
            send_buffer_.clear();
            bytes_at_last_report_ = bytes_sent_;
            report_fax_progress();
        } else {
            send_buffer_ = send_buffer_.mid(n);
            if (bytes_sent_ - bytes_at_last_report_ > progress_step) {
                bytes_at_last_report_ = bytes_sent_;
                report_fax_progress();
            }
        }
    }
    ++state_ticks_;
}

str t38_session::next_t38_packet() {
    int32_t t = state_ticks_;
    switch (state_) {
        case t38_state::idle:
            tick_idle(t);
            break;
        case t38_state::send_dis:
            // The state changes on the tick that finds the queue empty, not on the one that takes
            // its last octet, so the frame is out before the wait for the answer begins.
            if (packets_.next_hdlc_packet()) set_fax_state(t38_state::receive_dcs);
            break;
        case t38_state::receive_dcs:
            if (dcs_deadline_ != 0 && clock_ns() > dcs_deadline_) {
                // The repeated DIS is queued by `set_fax_state` and starts to go out on the next
                // tick. On failure an empty string is returned in place of the packet layer's
                // output.
                if (++dis_repeats_ > dis_repeat_limit) {
                    log_domain_message(log_category::media, 4, domain_, "Port %d: Receiving FAX failed",
                                       format_arg_int(port_));
                    set_fax_state(t38_state::failed);
                    return str();
                }
                set_fax_state(t38_state::send_dis);
            }
            break;
        case t38_state::send_cfr:
        case t38_state::send_mcf:
            // Both answers lead to `receive_fax`: after CFR the first page comes, after MCF either
            // the next page or, when the MCF was lost, the same EOP again.
            if (packets_.next_hdlc_packet()) set_fax_state(t38_state::receive_fax);
            break;
        case t38_state::send_dcs:
            if (packets_.next_hdlc_packet()) {
                state_ticks_ = 0;
                // Assigned, not appended, so that the training check starts from an empty buffer;
                // `load_page` appends.
                send_buffer_ = str(static_cast<unsigned char>(0xFF), training_ones);
                send_buffer_ += str(static_cast<unsigned char>(0), training_zeros);
                set_fax_state(t38_state::send_training);
            }
            break;
        case t38_state::send_training:
        case t38_state::send_page:
            tick_data(t);
            break;
        case t38_state::send_mps:
        case t38_state::send_eop:
            if (packets_.next_hdlc_packet()) set_fax_state(t38_state::recv_mcf);
            break;
        case t38_state::receive_cfr:
            // Drops the no signal packet that ended the training check, which has already gone out
            // with the tick that changed the state.
            packets_.clear_output();
            break;
        case t38_state::recv_mcf:
            // No signal goes out on two ticks, then the session is silent until an MCF arrives; no
            // tick ends this wait.
            if (t <= 1)
                packets_.send_t30_indicator(t38_indicator::no_signal);
            else
                packets_.clear_output();
            ++state_ticks_;
            break;
        case t38_state::send_dcn:
            if (packets_.next_hdlc_packet()) set_fax_state(t38_state::finished);
            break;
        // No tick leads out of these states. `receive_dis`, `receive_training`, `receive_fax` and
        // `receive_next` are left when the peer's frames or image data arrive through the sink
        // methods.
        case t38_state::receive_training:
        case t38_state::receive_fax:
        case t38_state::receive_next:
        case t38_state::receive_dcn:
        case t38_state::receive_dis:
        case t38_state::finished:
        case t38_state::failed:
            break;
    }
    return packets_.output();
}

void t38_session::report_fax_progress() {
    // A receiving session has no queued pages and so posts no progress, although it passes here at
    // every change of state.
    if (pages_.empty()) return;
    int32_t pages = static_cast<int32_t>(pages_.size());
    // Adding half the divisor rounds to the nearest percent: 48 of 1288 octets is 3.7 %, and (4800
    // + 644) / 1288 gives 4. The sum is 0 when all queued pages are empty and none has been loaded
    // yet.
    uint32_t percent =
        bytes_expected_ == 0 ? 0 : (bytes_sent_ * 100u + bytes_expected_ / 2) / bytes_expected_;
    log_domain_message(log_category::media, 9, domain_, "Port %d: FAX page %d/%d (%d%%)", format_arg_int(port_),
                       format_arg_int(pages_sent_), format_arg_int(pages), format_arg_uint(percent));
    if (output_)
        output_->post_progress(port_, str(t38_state_name(state_)), str("%d", format_arg_int(pages_sent_)),
                               str("%d", format_arg_int(pages)), str("%u", format_arg_uint(percent)));
}

// Needs `pages_left()`, which both callers check first, since `pages_sent_` is used as the index
// of the next page. The page itself stays in `pages_`, whose size is the page count.
void t38_session::load_page() {
    send_buffer_ += str(static_cast<unsigned char>(0xFF), page_lead_ones);
    send_buffer_ += str(static_cast<unsigned char>(0), page_pad_zeros);
    send_buffer_ += pages_[static_cast<size_t>(pages_sent_)];
    send_buffer_ += str(static_cast<unsigned char>(0), page_pad_zeros);
    state_ticks_ = 0;
    // `bytes_sent_` counts the lead and the padding too. Without this a single page of 1000 octets
    // would end at 1288 of 1000, which is 129 %.
    bytes_expected_ += page_overhead;
}

void t38_session::receive_hdlc(const str& data, bool frame_end) {
    hdlc_input_ += data;
    // Fields are collected until one ends the frame; frames are looked for only then, so a frame
    // may be spread over any number of packets.
    if (!frame_end) {
        // A peer that never ends its frame cannot grow the input.
        if (hdlc_input_.length() > hdlc_max_frame) {
            log_domain_message(log_category::media, 4, domain_,
                               "Port %d: Dropping %d HDLC bytes without frame end", format_arg_int(port_),
                               format_arg_int(hdlc_input_.length()));
            hdlc_input_.clear();
        }
        return;
    }
    log_domain_message(log_category::media, 6, domain_, "Port %d: HDLC %x", format_arg_int(port_),
                       format_arg_str(hdlc_input_));
    if (!hdlc_input_.empty() && hdlc_input_.at(0) != 0xFF) {
        log_domain_message(log_category::media, 4, domain_, "Port %d: Dropping first HDLC bytes %x",
                           format_arg_int(port_), format_arg_str(hdlc_input_));
        // Frames are found by their address octet FF. After a DIS its FIF is still at the front:
        // 00 76 1E followed by FF C8 21 is cut to FF C8 21. Without an FF the whole input goes.
        int first = hdlc_input_.find_char(static_cast<char>(0xFF));
        hdlc_input_ = first < 0 ? str() : hdlc_input_.mid(first);
    }
    take_frames();
}

// The frames at the front of the HDLC input, by their FCF.  DIS consumes
// only its first three octets: its FIF is dropped at the next frame end.
void t38_session::take_frames() {
    // Address, control and FCF must be there; the control octet is not looked at. The loop takes
    // several frames that arrived under one frame end, such as TSI followed by DCS. Each FCF from
    // DCS on is listed twice, without and with its top bit, which T.30 uses to tell which station
    // is sending.
    while (hdlc_input_.length() >= 3 && hdlc_input_.at(0) == 0xFF) {
        int fcf = hdlc_input_.at(2);
        int consumed = 3;
        switch (fcf) {
            case 0x01:
                on_dis(hdlc_input_.substr(3, 3));
                break;
            case 0x41:
            case 0xC1:
                consumed = 6;
                on_dcs(hdlc_input_.substr(3, 3));
                break;
            case 0x42:
            case 0xC2:
                // Three octets of header and the 20 characters of the identity.
                consumed = 23;
                on_tsi(hdlc_input_.substr(3, 20));
                break;
            case 0x21:
            case 0xA1:
                on_cfr();
                break;
            case 0x31:
            case 0xB1:
                on_mcf();
                break;
            case 0x72:
            case 0xF2:
                on_mps(hdlc_input_.mid(3));
                break;
            case 0x74:
            case 0xF4:
                on_eop(hdlc_input_.mid(3));
                break;
            default:
                break;
        }
        // A frame cut short empties the input. Octets after the consumed ones stay, and unless
        // they begin with FF they end the loop and wait for the next frame end.
        hdlc_input_ = consumed < hdlc_input_.length() ? hdlc_input_.mid(consumed) : str();
    }
}

void t38_session::on_dis(const str& fif) {
    // The dump is costly, so it is built only when the global or the domain log will take it. A
    // DIS with fewer than two FIF octets is not dumped but is answered all the same.
    if (fif.length() > 1 && (log_enabled(log_category::media, 4) ||
                             (domain_ > 0 && log_enabled_domain(log_category::media, 4, domain_)))) {
        str text("Port %d: Receive DIS %x", format_arg_int(port_), format_arg_str(fif));
        str dump = describe_dis(fif);
        if (log_enabled(log_category::media, 4)) log_add_message_global(log_category::media, 4, domain_, text, dump);
        if (domain_ > 0 && log_enabled_domain(log_category::media, 4, domain_))
            log_add_message_domain(log_category::media, 4, domain_, text, dump);
    }
    // DCS: V.29 at 9600 bit/s, one-dimensional coding, and fine resolution
    // (bit 15) when the receiver offers it.  The pages come in fine rows
    // (7.7 a millimetre); announced as standard rows, the receiver would
    // print every page twice as long.
    const int resolution = fif_bit(fif, 15) ? 0x62 : 0x60;
    // In the second FIF octet 0x60 sets bits 10 and 11, where bits 11 to 14 as 1000 stand for V.29
    // at 9600 bit/s; 0x62 adds bit 15. The frame is queued before the change of state because
    // `send_dcs` queues nothing on entry.
    packets_.queue_hdlc_frame(
        octets({0xFF, 0xC8, 0xC1, 0x00, resolution, 0x1F, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00}));
    // A DIS repeated while DCS is still going out does not restart the state.
    if (state_ != t38_state::send_dcs) set_fax_state(t38_state::send_dcs);
}

void t38_session::on_dcs(const str& fif) {
    log_domain_message(log_category::media, 4, domain_, "Port %d: Receive DCS %x", format_arg_int(port_),
                       format_arg_str(fif));
    if (fif.length() > 2) {
        // Bit 16 selects two-dimensional coding, bit 15 fine resolution, and 1728 is the standard
        // T.4 row width in pels. A DCS with fewer than three FIF octets starts no page.
        document_.start_page(port_, domain_, fif_bit(fif, 16) ? 4 : 0, 1728, fif_bit(fif, 15) != 0);
        dcs_deadline_ = 0;
    }
    set_fax_state(t38_state::receive_training);
}

void t38_session::on_tsi(const str& identity) {
    log_domain_message(log_category::media, 4, domain_, "Port %d: Receive TSI %x", format_arg_int(port_),
                       format_arg_str(identity));
    remote_id_.clear();
    // Undoes the order of the identification frames: octets CC 4C 8C read from the end and
    // bit-reversed give "123". Blanks are dropped wherever they stand, inside the number too.
    for (int i = identity.length() - 1; i >= 0; --i) {
        uint8_t c = reverse_bits(static_cast<uint8_t>(identity.at(i)));
        if (c != ' ') remote_id_.append(static_cast<char>(c));
    }
    log_domain_message(log_category::media, 5, domain_, "Port %d: Receive FAX from %s", format_arg_int(port_),
                       format_arg_str(remote_id_));
}

void t38_session::on_cfr() {
    // A CFR when every page went out has no page to load either.
    if (!pages_left()) {
        log_domain_message(log_category::media, 1, domain_, "Port %d: Receive CFR without page", format_arg_int(port_));
        return;
    }
    log_domain_message(log_category::media, 8, domain_, "Port %d: Receive CFR, sending page %d with %d bytes",
                       format_arg_int(port_), format_arg_int(pages_sent_ + 1),
                       format_arg_int(pages_[static_cast<size_t>(pages_sent_)].length()));
    load_page();
    set_fax_state(t38_state::send_page);
}

void t38_session::on_mcf() {
    // The page being confirmed was counted when its data ended, so no page left means that the
    // last one has arrived and DCN closes the session. Otherwise the next page follows without a
    // new DCS or training check.
    if (!pages_left()) {
        packets_.queue_hdlc_frame(octets({0xFF, 0xC8, 0xDF}));
        set_fax_state(t38_state::send_dcn);
        return;
    }
    log_domain_message(log_category::media, 8, domain_, "Port %d: Receive MCF, sending page %d with %d bytes",
                       format_arg_int(port_), format_arg_int(pages_sent_ + 1),
                       format_arg_int(pages_[static_cast<size_t>(pages_sent_)].length()));
    load_page();
    set_fax_state(t38_state::send_page);
}

void t38_session::on_mps(const str& rest) {
    log_domain_message(log_category::media, 4, domain_, "Port %d: Receive MPS %x", format_arg_int(port_),
                       format_arg_str(rest));
    // The MCF is queued by the change of state; the octets after the FCF serve the log line alone.
    set_fax_state(t38_state::send_mcf);
}

void t38_session::on_eop(const str& rest) {
    log_domain_message(log_category::media, 4, domain_, "Port %d: Receive EOP %x", format_arg_int(port_),
                       format_arg_str(rest));
    // An EOP repeated while the MCF is still going out needs no second one.
    if (state_ == t38_state::send_mcf) return;
    // Comes before the PDF is finished, so that a repeated EOP, for which `finish_pdf` returns
    // false, still gets its MCF.
    set_fax_state(t38_state::send_mcf);
    // A repeated EOP (our MCF got lost) is answered again; the document
    // was written at the first.
    if (!document_.finish_pdf()) return;
    log_domain_message(log_category::media, 4, domain_, "Port %d: Successfully received %d FAX pages from %s (write to %s)",
                       format_arg_int(port_), format_arg_int(document_.pages()), format_arg_str(remote_id_),
                       format_arg_str(file_name_));
    write_fax_pdf(output_, domain_, document_.pages(), file_name_, document_.pdf_text());
}

void t38_session::receive_t4_bits(const str& data) {
    // Data of the training check must not reach the document, where its zeros would be taken for
    // image bits. Data that comes after the end of a page is dropped in the same way.
    if (state_ != t38_state::receive_fax) return;
    for (int i = 0; i < data.length(); ++i)
        for (int k = 7; k >= 0; --k) document_.add_bit((data.at(i) >> k) & 1);
}

void t38_session::receive_t4_end(const str& data) {
    // The end field carries image data of its own, which has to be in the document before the page
    // is written.
    receive_t4_bits(data);
    if (state_ == t38_state::receive_fax) {
        document_.write_pdf_page();
        log_domain_message(log_category::media, 6, domain_, "Port %d: Received page %d", format_arg_int(port_),
                           format_arg_int(document_.pages()));
        set_fax_state(t38_state::receive_next);
    } else if (state_ == t38_state::receive_training) {
        // The training check is accepted when its end arrives; its content is not examined.
        set_fax_state(t38_state::send_cfr);
    }
}
