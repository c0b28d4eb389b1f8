// The audio fax receiver of a call port: when a fax call stays on audio,
// the port plays a receiving fax machine itself.  It answers with the CED
// tone, sends CSI and DIS over V.21, takes DCS, the V.29 training check and
// the pages, answers with CFR, FTT and MCF, and on EOP writes the pages as a
// PDF through its `fax_output`.  Sending faxes uses T.38 (t38_session.h).
//
// The call port drives it on the RTP thread under `srv_run_mutex`: every
// 10 ms `fax_audio_out` gives the samples to send in place of the call's
// audio, and the audio of every received packet, in order after the jitter
// buffer, goes into `fax_audio_in`.  All timing counts outgoing samples at
// 8000 per second.  Samples are 16-bit linear in the platform's byte order.
//
// Bounds: the modems' memory is fixed, made when a fax starts and dropped
// by a reset (every call port has a session; few calls are faxes); a
// sender that never drops its carrier or never sends an EOL is held by the
// document's line, page and size caps (fax_document.h).  Received audio is
// fed to the V.29 receiver in blocks short enough that its bit buffer
// never overflows, whatever the packet size.  A missing DCS repeats CSI
// and DIS every 3 s for as long as the call lasts.
#pragma once

#include <cstdint>
#include <memory>

#include "core/str.h"
#include "media/fax/fax_document.h"
#include "media/fax/fax_output.h"
#include "media/fax/v21_modem.h"
#include "media/fax/v29_receiver.h"

enum class modem_state : uint32_t {
    modem_idle = 0,       // no fax
    modem_ced = 1,        // silence, CED tone, silence
    modem_dis = 2,        // CSI and DIS are sent
    modem_wait_dcs = 3,   // listening on V.21, at most 3 s
    modem_training = 4,   // the V.29 training check, at most 3 s after DCS
    modem_ftt = 5,        // FTT is sent
    modem_cfr = 6,        // CFR is sent
    modem_page = 7,       // V.29 page data
    modem_wait_post = 8,  // listening on V.21 for MPS or EOP
    modem_mcf_more = 9,   // MCF after MPS is sent
    modem_mcf_end = 10,   // MCF after EOP is sent; final
};

class fax_modem_session {
public:
    fax_modem_session() { reset(); }

    void reset();
    void set_output(fax_output* output) { output_ = output; }
    // Starts answering with the CED tone.
    void modem_start(const str& local_id, const str& file_name, int32_t domain, int32_t port);

    // `n` samples to send (2n octets).
    str fax_audio_out(int32_t n);
    // Received samples (16-bit, 2 octets each); `gap` when the jitter buffer
    // had to drop audio before them.
    void fax_audio_in(const str& samples, bool gap);

    bool is_idle() const { return state_ == modem_state::modem_idle; }
    bool is_receiving() const {
        return state_ == modem_state::modem_wait_dcs || state_ == modem_state::modem_training ||
               state_ == modem_state::modem_page || state_ == modem_state::modem_wait_post;
    }
    bool gap_in_page() const { return state_ == modem_state::modem_page && gap_; }

    modem_state state() const { return state_; }
    const str& remote_id() const { return remote_id_; }
    uint32_t rate() const { return rate_; }
    uint32_t sample_clock() const { return sample_clock_; }
    fax_document& document() { return document_; }
    const v29_receiver& receiver() { return modems().v29; }

private:
    struct modems_state {
        v21_modem v21;
        v29_receiver v29;
    };
    // The modems, made on first use.
    modems_state& modems();
    void send_dis();
    void send_frame(modem_state state, const char* line, const str& frame);
    void take_bits(bool into_page);
    void on_frame(const str& frame);
    void on_tsi(const str& fif);
    void on_dcs(const str& fif);
    void on_mps();
    void on_eop();

    modem_state state_ = modem_state::modem_idle;
    fax_document document_;
    int32_t domain_ = 0;
    int32_t port_ = 0;
    std::unique_ptr<modems_state> modems_;
    uint32_t sample_clock_ = 0;
    uint32_t deadline_ = 0;
    str remote_id_;
    str local_id_;
    str file_name_;
    uint32_t rate_ = 0;
    uint32_t bit_count_ = 0;
    bool gap_ = false;
    fax_output* output_ = nullptr;
};
