// The audio fax receiver (see fax_modem_session.h).
//
// Frames on this path are the octets of the HDLC link, least significant
// bit first on the line (control 03 or 13, DIS 80); FIF bit n, numbered
// from 1 as in T.30, is bit (n-1)%8 of FIF octet (n-1)/8.
#include "media/fax/fax_modem_session.h"

#include <cstring>

#include "core/format.h"
#include "core/log.h"
#include "media/fax/hdlc.h"

namespace {

// Plays the called fax machine with two entry points that share one state: fax_audio_out sends the
// V.21 signals and moves on once they are played, and fax_audio_in feeds V.21 or V.29 as the state
// demands. A V.21 frame goes through on_frame to a handler, which may change the state and queue a
// reply. Page bits run through take_bits into the document, which MPS and EOP close. Time passes
// only in fax_audio_out, so deadlines stand still while no samples are fetched.
constexpr uint32_t wait_samples = 24000;  // 3 s
constexpr uint32_t training_bits = 256;   // more than this, then carrier down: training passed
constexpr uint32_t page_bits = 1024;      // more than this, then carrier down: the page ended
// Received audio goes to the V.29 receiver in blocks of 20 ms: at most 192
// bits, well inside its 512-bit buffer.
constexpr int v29_block = 160;

str octets(std::initializer_list<int> list) {
    str s;
    for (int b : list) s.append(static_cast<char>(b));
    return s;
}

// FIF bit 15 is bit 6 of octet 1, as 14 / 8 is 1 and 14 % 8 is 6. The count starts at 1; n = 0
// would shift by a negative amount.
int fif_bit(const str& fif, int n) {
    return (fif.at((n - 1) / 8) >> ((n - 1) % 8)) & 1;
}

}  // namespace

// A reset destroys the modems, so a reference from here must not be kept across one.
fax_modem_session::modems_state& fax_modem_session::modems() {
    if (!modems_) modems_ = std::make_unique<modems_state>();
    return *modems_;
}

// The output pointer is left as it is and stays in use for the next fax.
void fax_modem_session::reset() {
    state_ = modem_state::modem_idle;
    modems_.reset();
    document_.reset();
    domain_ = 0;
    port_ = 0;
    sample_clock_ = 0;
    deadline_ = 0;
    remote_id_.clear();
    local_id_.clear();
    file_name_.clear();
    rate_ = 0;
    bit_count_ = 0;
    gap_ = false;
}

// The document, clock and remote id are not cleared here, so a second fax on the same session
// needs a reset first.
void fax_modem_session::modem_start(const str& local_id, const str& file_name, int32_t domain, int32_t port) {
    domain_ = domain;
    port_ = port;
    local_id_ = local_id;
    file_name_ = file_name;
    modems_state& m = modems();
    m.v21.set_domain(domain);
    m.v29.set_domain(domain);
    log_message(log_category::media, 7, "Goto CED");
    m.v21.reset();
    m.v21.queue_silence();
    m.v21.queue_ced();
    m.v21.queue_silence();
    state_ = modem_state::modem_ced;
}

void fax_modem_session::send_dis() {
    state_ = modem_state::modem_dis;
    // CSI: the local id blank-filled to 20 characters, last character first.
    str csi = octets({0xFF, 0x03, 0x40});
    // The reversal puts the padding first on the line: "123" goes out as 17 blanks, then 3, 2, 1.
    // Characters past the twentieth are dropped.
    for (int i = 19; i >= 0; --i) csi.append(static_cast<char>(i < local_id_.length() ? local_id_.at(i) : ' '));
    log_message(log_category::media, 7, "Send CSI %x", format_arg_str(csi));
    // DIS: V.29 only, fine resolution, one-dimensional coding.
    str dis = octets({0xFF, 0x13, 0x80, 0x00, 0x46, 0x78});
    // Octet 0x46 sets FIF bits 10, 11 and 15, which on_dcs reads as receiver operation, the lowest
    // bit of the modem code and fine resolution. Bit 16, two-dimensional coding, stays clear.
    log_message(log_category::media, 7, "Send DIS %x", format_arg_str(dis));
    hdlc_send_two_frames(modems().v21.transmit_queue(), csi, dis);
}

// Only queues the frame: later fax_audio_out calls play it, and the state set here decides what
// follows. Callers leave out the FCS, which hdlc_send_frame adds.
void fax_modem_session::send_frame(modem_state state, const char* line, const str& frame) {
    state_ = state;
    log_message(log_category::media, 7, line, format_arg_str(frame));
    hdlc_send_frame(modems().v21.transmit_queue(), frame);
}

str fax_modem_session::fax_audio_out(int32_t n) {
    if (n < 0) n = 0;
    sample_clock_ += static_cast<uint32_t>(n);
    // With 80 samples per call and a wait begun at 10000, the deadline of 34000 is passed at
    // 34080, and CSI and DIS are queued again before this block is filled.
    if (state_ == modem_state::modem_wait_dcs && deadline_ < sample_clock_) send_dis();
    str out(static_cast<unsigned char>(0), 2 * n);
    v21_modem& v21 = modems().v21;
    // During training and page data the zero-filled buffer goes out unchanged, as silence.
    if (state_ != modem_state::modem_training && state_ != modem_state::modem_page) {
        char* p = out.c_str_writable();
        for (int32_t i = 0; i < n; ++i) {
            int16_t v = v21.next_sample();
            std::memcpy(p + 2 * i, &v, 2);
        }
    }
    // The state moves on only when the queued signal has been played to its end.
    if (!v21.idle()) return out;
    switch (state_) {
        case modem_state::modem_ced:
            send_dis();
            break;
        case modem_state::modem_dis:
        case modem_state::modem_ftt:
            log_message(log_category::media, 9, "Wait for DCS");
            gap_ = false;
            state_ = modem_state::modem_wait_dcs;
            deadline_ = sample_clock_ + wait_samples;
            break;
        case modem_state::modem_cfr:
        case modem_state::modem_mcf_more:
            log_message(log_category::media, 9, "Wait for page");
            // Earlier gaps are forgotten, so gap_in_page speaks of this page alone.
            gap_ = false;
            state_ = modem_state::modem_page;
            break;
        default:
            break;
    }
    return out;
}

// Moves the V.29 receiver's bits into the session's count and, for a
// page, into the document (bit 0 of each octet first).
void fax_modem_session::take_bits(bool into_page) {
    v29_receiver& v29 = modems().v29;
    int32_t count = v29.bit_count();
    bit_count_ += static_cast<uint32_t>(count);
    if (into_page) {
        // The session's count keeps the receiver's full figure; only the reading of the buffer is
        // capped.
        if (count > v29_receiver::bit_capacity) count = v29_receiver::bit_capacity;
        const uint8_t* bits = v29.bits();
        for (int32_t i = 0; i < count; ++i) document_.add_bit((bits[i / 8] >> (i % 8)) & 1);
    }
    v29.clear_bits();
}

void fax_modem_session::fax_audio_in(const str& samples, bool gap) {
    if (gap) gap_ = true;
    int count = samples.length() / 2;
    const char* p = samples.c_str();
    int16_t block[v29_block];
    modems_state& m = modems();
    switch (state_) {
        case modem_state::modem_wait_dcs:
        case modem_state::modem_wait_post:
            for (int i = 0; i < count; ++i) {
                int16_t v;
                std::memcpy(&v, p + 2 * i, 2);
                m.v21.receive_sample(v);
            }
            // Handled after the loop, so a state change cannot affect samples of the same packet.
            if (m.v21.frame_ready()) on_frame(m.v21.take_frame());
            break;
        case modem_state::modem_training:
            // The packet that arrives at or after the deadline is not demodulated; FTT goes out
            // and a new DCS is awaited.
            if (sample_clock_ >= deadline_) {
                log_domain_message(log_category::media, 7, domain_, "Port %d: Training failed", format_arg_int(port_));
                send_frame(modem_state::modem_ftt, "Send FTT %x", octets({0xFF, 0x13, 0x45}));
                break;
            }
            // A packet of 400 samples is fed as blocks of 160, 160 and 80.
            for (int at = 0; at < count; at += v29_block) {
                int n = count - at < v29_block ? count - at : v29_block;
                std::memcpy(block, p + 2 * at, static_cast<size_t>(2 * n));
                m.v29.process(block, n);
                take_bits(false);
                // A missing carrier alone proves nothing, as it may not have started yet; 256 bits
                // are still too few, 257 suffice.
                if (m.v29.status() == v29_status::carrier_down && bit_count_ > training_bits) {
                    log_domain_message(log_category::media, 7, domain_, "Received %d training bits",
                                       format_arg_uint(bit_count_));
                    // Without this the training bits would count towards the page threshold.
                    bit_count_ = 0;
                    send_frame(modem_state::modem_cfr, "Send CFR %x", octets({0xFF, 0x13, 0x84}));
                    break;
                }
            }
            break;
        case modem_state::modem_page:
            for (int at = 0; at < count; at += v29_block) {
                int n = count - at < v29_block ? count - at : v29_block;
                std::memcpy(block, p + 2 * at, static_cast<size_t>(2 * n));
                m.v29.process(block, n);
                take_bits(true);
                if (m.v29.status() == v29_status::carrier_down && bit_count_ > page_bits) {
                    log_message(log_category::media, 9, "Wait for EOP or MPS");
                    // The page stays open in the document until MPS or EOP closes it.
                    state_ = modem_state::modem_wait_post;
                    break;
                }
            }
            break;
        case modem_state::modem_idle:
        case modem_state::modem_ced:
        case modem_state::modem_dis:
        case modem_state::modem_ftt:
        case modem_state::modem_cfr:
        case modem_state::modem_mcf_more:
        case modem_state::modem_mcf_end:
            break;
    }
}

void fax_modem_session::on_frame(const str& frame) {
    // The shortest frame is address, control, FCF and two FCS octets. One of 8 octets leaves a FIF
    // of 3, at positions 3 to 5.
    if (frame.length() < 5 || frame.at(0) != 0xFF || (frame.at(1) != 0x03 && frame.at(1) != 0x13)) return;
    str fif = frame.substr(3, frame.length() - 5);
    int fcf = frame.at(2);
    // T.30 lets the lowest bit differ by station, so 0x82 and 0x83 are both DCS.
    switch (fcf & 0xFE) {
        case 0x2E:
            on_eop();
            break;
        case 0x42:
            on_tsi(fif);
            break;
        case 0x4E:
            on_mps();
            break;
        case 0x82:
            on_dcs(fif);
            break;
        default:
            log_domain_message(log_category::media, 9, domain_, "Received message %02x", format_arg_int(fcf));
            break;
    }
}

// The id arrives last character first, so each one is put in front: 3, 2, 1 becomes "123". Blanks
// are dropped wherever they stand, and an octet below 0x20 or above 0x7F ends the scan, keeping
// what was gathered.
void fax_modem_session::on_tsi(const str& fif) {
    remote_id_.clear();
    for (int i = 0; i < fif.length(); ++i) {
        int c = fif.at(i);
        if (c == ' ') continue;
        if (c < 0x20 || c >= 0x80) return;
        remote_id_ = str(static_cast<char>(c), 1) + remote_id_;
    }
    log_message(log_category::media, 6, "Sender %s", format_arg_str(remote_id_));
}

void fax_modem_session::on_dcs(const str& fif) {
    log_message(log_category::media, 9, "Receive DCS %x", format_arg_str(fif));
    struct flag_line {
        int bit;
        const char* text;
    };
    static constexpr flag_line service_lines[] = {
        {1, "DCS: Store and forward Internet fax"},
        {3, "DCS: Real-time Internet fax"},
        {4, "DCS: 3rd Generation Mobile 71 Network"},
        {10, "DCS: Receiver fax operation"},
    };
    for (const flag_line& f : service_lines)
        if (fif_bit(fif, f.bit)) log_message(log_category::media, 9, f.text);
    // Bit 11 alone gives 1, for 9600 bit/s; bits 11 and 12 give 3, for 7200.
    int code = fif_bit(fif, 11) + 2 * fif_bit(fif, 12) + 4 * fif_bit(fif, 13) + 8 * fif_bit(fif, 14);
    if (code == 1) {
        rate_ = 9600;
    } else if (code == 3) {
        rate_ = 7200;
    } else {
        log_message(log_category::media, 5, "Unknown FAX modem %d", format_arg_int(code));
        rate_ = 9600;
    }
    bool fine = fif_bit(fif, 15) != 0;
    bool two_dimensional = fif_bit(fif, 16) != 0;
    // Bits 28 and 31 are only logged; bit 16 also selects K for the page.
    static constexpr flag_line coding_lines[] = {
        {16, "DCS: Two-dimensional coding"},
        {28, "DCS: Frame size 64 octets"},
        {31, "DCS: T.6 coding enabled"},
    };
    for (const flag_line& f : coding_lines)
        if (fif_bit(fif, f.bit)) log_message(log_category::media, 9, f.text);
    log_message(log_category::media, 6, "FAX rate %d", format_arg_uint(rate_));
    modems().v29.restart(static_cast<int32_t>(rate_));
    // A retry after FTT comes through here too, so the deadline and bit count start afresh.
    deadline_ = sample_clock_ + wait_samples;
    bit_count_ = 0;
    gap_ = false;
    state_ = modem_state::modem_training;
    document_.start_page(port_, domain_, two_dimensional ? 4 : 0, 1728, fine);
}

// Once MCF is sent the session goes straight to the next page without a new DCS, so the receiver
// is restarted at the rate already agreed.
void fax_modem_session::on_mps() {
    log_message(log_category::media, 7, "Recv MPS");
    document_.write_pdf_page();
    modems().v29.restart(static_cast<int32_t>(rate_));
    bit_count_ = 0;
    send_frame(modem_state::modem_mcf_more, "Send MCF %x", octets({0xFF, 0x13, 0x8D}));
}

void fax_modem_session::on_eop() {
    log_message(log_category::media, 7, "Recv EOP");
    // A repeated EOP (our MCF got lost) is answered again; the last page
    // and the document were written at the first.
    if (!document_.finished()) document_.write_pdf_page();
    send_frame(modem_state::modem_mcf_end, "Send MCF %x", octets({0xFF, 0x13, 0x8D}));
    // False means an earlier EOP already finished the document, so the file is not written twice.
    if (!document_.finish_pdf()) return;
    log_domain_message(log_category::media, 4, domain_,
                       "Port %d: Successfully received %d FAX pages from %s (write to %s)", format_arg_int(port_),
                       format_arg_int(document_.pages()), format_arg_str(remote_id_), format_arg_str(file_name_));
    write_fax_pdf(output_, domain_, document_.pages(), file_name_, document_.pdf_text());
}
