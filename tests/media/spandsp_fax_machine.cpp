// spandsp's audio fax machine for the call port tests (spandsp_fax_machine.h).
#include "tests/media/spandsp_fax_machine.h"

#include <spandsp.h>

#include <algorithm>

namespace {
fax_state_t* state_of(void* fax) { return static_cast<fax_state_t*>(fax); }
}  // namespace

void spandsp_fax_machine::phase_e(void*, void* user, int code) {
    static_cast<spandsp_fax_machine*>(user)->completion_ = code;
}

spandsp_fax_machine::spandsp_fax_machine(const std::string& tiff) {
    fax_state_t* fax = fax_init(nullptr, true);
    fax_ = fax;
    fax_set_transmit_on_idle(fax, true);
    t30_state_t* t30 = fax_get_t30_state(fax);
    t30_set_tx_ident(t30, "4321");
    t30_set_ecm_capability(t30, false);
    t30_set_tx_file(t30, tiff.c_str(), -1, -1);
    t30_set_phase_e_handler(
        t30, [](t30_state_t* s, void* user, int code) { phase_e(s, user, code); }, this);
}

spandsp_fax_machine::~spandsp_fax_machine() { fax_free(state_of(fax_)); }

void spandsp_fax_machine::transmit(int16_t* samples, int n) {
    int sent = fax_tx(state_of(fax_), samples, n);
    std::fill(samples + std::max(sent, 0), samples + n, 0);
}

void spandsp_fax_machine::receive(const int16_t* samples, int n) {
    fax_rx(state_of(fax_), const_cast<int16_t*>(samples), n);
}

std::string spandsp_fax_machine::completion_text() const { return t30_completion_code_to_str(completion_); }
