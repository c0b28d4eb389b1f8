// The record in use and the start of a record (g729_state.h).
#include "media/g729/g729_state.h"

#include <cstring>

#include "media/g729/g729_decoder.h"
#include "media/g729/g729_encoder.h"
#include "media/g729/g729_pre_process.h"

constinit thread_local g729_state* g729_current_state = nullptr;

namespace {

// The LSPs both halves start from (Q15).
constexpr int16_t lsp_start[g729_order] = {30000, 26000, 21000, 15000, 8000, 0, -8000, -15000, -21000, -26000};
// Past quantised energies of -14 dB (Q10).
constexpr int16_t energy_start = -14336;

}  // namespace

void g729_init(g729_state& record) {
    g729_current_state = &record;
    memcpy(record.enc_lsp_old, lsp_start, sizeof lsp_start);
    memcpy(record.dec_lsp_old, lsp_start, sizeof lsp_start);
    memset(record.old_A, 0, sizeof record.old_A);
    record.old_A[0] = 4096;
    memset(record.old_rc, 0, sizeof record.old_rc);
    record.mem_pre = 0;
    record.past_gain = 4096;
    for (int i = 0; i < 4; ++i) record.dec_past_qua_en[i] = record.enc_past_qua_en[i] = energy_start;
    memset(record.synth_buf, 0, sizeof(int16_t) * g729_synth_history);
    g729_decoder_init();
    g729_post_filter_init();
    g729_post_process_init();
    g729_pre_process_init();
    g729_encoder_init();
    memset(record.prm, 0, sizeof record.prm);
}
