// Voice-quality estimates and text (voice_quality.h).
#include "media/voice_quality.h"

#include "core/format.h"
#include "media/codec_registry.h"

namespace {

int voice_quality_u16(const str& block, int at) { return block.at(at) << 8 | block.at(at + 1); }

}  // namespace

// The scale is 200 per tenth of a MOS point, so 8400 stands for 4.2. The result 0 marks an unknown
// codec, which both estimates below turn into 127.
int codec_mos_base(int codec) {
    switch (codec) {
        case codec_pcmu:
        case codec_pcma:
            return 8400;
        case codec_gsm:
            return 7200;
        case codec_g726_32:
            return 7800;
        case codec_g722:
        case codec_l16:
        case codec_l16l:
        case codec_l16b:
        case codec_internal:
            return 8600;
        case codec_g729:
        case codec_cn:
            return 7000;
        case codec_opus:
            return 10000;
        default:
            return 0;
    }
}

int codec_mos_lq(int codec) {
    int basis = codec_mos_base(codec);
    return basis == 0 ? 127 : basis / 200;
}

int estimate_mos_cq(int codec, int packet_time_ms, int round_trip_ms, int jitter_ms, int64_t total, int64_t lost) {
    int64_t basis = codec_mos_base(codec);
    if (basis == 0) return 127;
    // Delay is one packet time plus half the round trip. 20 ms and 100 ms give 70, which takes a
    // basis of 8400 to 8199; near 447 ms the basis is halved.
    int64_t d = packet_time_ms + round_trip_ms / 2;
    int64_t q = basis * 200000 / (d * d + 200000);
    // Jitter scales the score down linearly: 40 ms takes 8199 to 7379. A negative value or one
    // from 400 up gives 0, which ends as the floor of 10.
    q = jitter_ms >= 0 && jitter_ms < 400 ? (400 - jitter_ms) * q / 400 : 0;
    if (total > 0 && lost <= total) {
        // Each lost packet weighs four times, so a quarter lost leaves nothing. 50 lost of 1000
        // keeps 800, taking 7379 to 5903.
        int64_t kept = total - 4 * lost;
        q = kept < 0 ? 0 : q * kept / total;
    }
    // Rounds to tenths of a point, 5903 becoming 30 (3.0), and holds the result within 10 to 50.
    int64_t result = (q + 100) / 200;
    return static_cast<int>(result <= 9 ? 10 : result > 50 ? 50 : result);
}

str percent_text(int v) {
    // Turns a fraction of 255 into tenths of a percent, rounded to nearest by the 127: 255 gives
    // 100.0 and 26 gives 10.2.
    int x = (v * 1000 + 127) / 255;
    return str("%d.%d", format_arg_int(x / 10), format_arg_int(x % 10));
}

str voip_metrics_text(const str& block, int jitter) {
    if (block.empty()) return block;
    // Offsets below count from the SSRC, after the 4-byte block header.
    auto byte = [&](int i) { return block.at(4 + i); };
    auto word = [&](int i) { return voice_quality_u16(block, 4 + i); };
    str out;
    int jba = byte(24) >> 4 & 3, jbr = byte(24) & 15, jbn = word(26), jbm = word(28), jbx = word(30);
    // The line is left out when all five values are zero.
    if (jba || jbr || jbn || jbm || jbx)
        out += str("JitterBuffer:JBA=%d JBR=%d JBN=%d JBM=%d JBX=%d\r\n", format_arg_int(jba), format_arg_int(jbr),
                   format_arg_int(jbn), format_arg_int(jbm), format_arg_int(jbx));
    out += str("PacketLoss:NLR=%s JDR=%s\r\n", format_arg_str(percent_text(byte(4))),
               format_arg_str(percent_text(byte(5))));
    out += str("BurstGapLoss:BLD=%s BD=%d GLD=%s GD=%d GMIN=%d\r\n", format_arg_str(percent_text(byte(6))),
               format_arg_int(word(8)), format_arg_str(percent_text(byte(7))), format_arg_int(word(10)),
               format_arg_int(byte(19)));
    out += str("Delay:RTD=%d ESD=%d IAJ=%d\r\n", format_arg_int(word(12)), format_arg_int(word(14)),
               format_arg_int(jitter));
    // 127 is the value codec_mos_lq and estimate_mos_cq give for an unknown codec; one such score
    // drops the whole line. Others are tenths, so 42 prints as 4.2.
    if (byte(22) != 127 && byte(23) != 127)
        out += str("QualityEst:MOSLQ=%d.%d MOSCQ=%d.%d\r\n", format_arg_int(byte(22) / 10),
                   format_arg_int(byte(22) % 10), format_arg_int(byte(23) / 10), format_arg_int(byte(23) % 10));
    if (byte(18) != 127) out += str("Signal:RERL=%d\r\n", format_arg_int(byte(18)));
    return out;
}
