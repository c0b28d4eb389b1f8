// spandsp's fax machines for the call port tests (spandsp_fax_machine.h).
#include "tests/media/spandsp_fax_machine.h"

#include <spandsp.h>

#include <algorithm>

namespace {
fax_state_t* state_of(void* fax) { return static_cast<fax_state_t*>(fax); }
}  // namespace

// The user pointer is the object registered in the constructor, so the result lands in that
// machine; completion_ stays -1 until this runs.
void spandsp_fax_machine::phase_e(void*, void* user, int code) {
    static_cast<spandsp_fax_machine*>(user)->completion_ = code;
}

spandsp_fax_machine::spandsp_fax_machine(const std::string& tiff) {
    // The second argument makes this the calling party.
    fax_state_t* fax = fax_init(nullptr, true);
    fax_ = fax;
    // With nothing to send, fax_tx then fills the block with silence instead of stopping short.
    fax_set_transmit_on_idle(fax, true);
    t30_state_t* t30 = fax_get_t30_state(fax);
    t30_set_tx_ident(t30, "4321");
    t30_set_ecm_capability(t30, false);
    // The two -1 values set no first or last page, so the whole file is sent.
    t30_set_tx_file(t30, tiff.c_str(), -1, -1);
    // spandsp keeps this raw pointer, so the object must stay at its address while the fax state
    // lives.
    t30_set_phase_e_handler(
        t30, [](t30_state_t* s, void* user, int code) { phase_e(s, user, code); }, this);
}

spandsp_fax_machine::~spandsp_fax_machine() { fax_free(state_of(fax_)); }

void spandsp_fax_machine::transmit(int16_t* samples, int n) {
    int sent = fax_tx(state_of(fax_), samples, n);
    // If 100 of 160 samples were made, the last 60 become zero; max keeps a negative count from
    // starting before the buffer.
    std::fill(samples + std::max(sent, 0), samples + n, 0);
}

void spandsp_fax_machine::receive(const int16_t* samples, int n) {
    fax_rx(state_of(fax_), const_cast<int16_t*>(samples), n);
}

std::string spandsp_fax_machine::completion_text() const { return t30_completion_code_to_str(completion_); }

namespace {
t38_terminal_state_t* terminal_of(void* t) { return static_cast<t38_terminal_state_t*>(t); }
}  // namespace

void spandsp_t38_machine::phase_e(void*, void* user, int code) {
    static_cast<spandsp_t38_machine*>(user)->completion_ = code;
}

int spandsp_t38_machine::transmit(void*, void* user, const uint8_t* packet, int length, int) {
    auto* self = static_cast<spandsp_t38_machine*>(user);
    // Packets are framed in the order the core emits them, since later datagrams repeat earlier
    // ones.
    self->outgoing_.push_back(self->framer_.frame(str(packet, length)));
    return 0;
}

spandsp_t38_machine::spandsp_t38_machine(const std::string& tiff, role r) {
    t38_terminal_state_t* t = t38_terminal_init(
        nullptr, r == role::send_file,
        [](t38_core_state_t* core, void* user, const uint8_t* packet, int length, int count) {
            return transmit(core, user, packet, length, count);
        },
        this);
    terminal_ = t;
    t30_state_t* t30 = t38_terminal_get_t30_state(t);
    t30_set_tx_ident(t30, "4321");
    t30_set_ecm_capability(t30, false);
    // The same path is read by the sender and written by the receiver.
    if (r == role::send_file)
        t30_set_tx_file(t30, tiff.c_str(), -1, -1);
    else
        t30_set_rx_file(t30, tiff.c_str(), -1);
    t30_set_phase_e_handler(
        t30, [](t30_state_t* s, void* user, int code) { phase_e(s, user, code); }, this);
}

spandsp_t38_machine::~spandsp_t38_machine() { t38_terminal_free(terminal_of(terminal_)); }

std::vector<str> spandsp_t38_machine::tick() {
    // 160 samples at 8000 Hz are 20 ms; packets that fall due reach outgoing_ through transmit
    // during this call.
    t38_terminal_send_timeout(terminal_of(terminal_), 160);
    std::vector<str> out;
    // The swap leaves outgoing_ empty, so no datagram is returned twice.
    out.swap(outgoing_);
    return out;
}

void spandsp_t38_machine::receive(const str& datagram) {
    if (datagram.length() < 3) return;
    // Big-endian: bytes 01 2C give 300.
    int sequence = (datagram.at(0) << 8) | datagram.at(1);
    // Only a repeat of the latest number is dropped; the initial -1 matches no sequence, so 0 is
    // accepted first.
    if (sequence == last_sequence_) return;
    last_sequence_ = sequence;
    // A length byte of 5 selects bytes 3 to 7; the redundancy after them is ignored.
    str ifp = datagram.substr(3, datagram.at(2));
    t38_core_rx_ifp_packet(t38_terminal_get_t38_core_state(terminal_of(terminal_)),
                           reinterpret_cast<const uint8_t*>(ifp.c_str()), ifp.length(),
                           static_cast<uint16_t>(sequence));
}

std::string spandsp_t38_machine::completion_text() const { return t30_completion_code_to_str(completion_); }
