// The G.729A decoder against libbcg729 on generated speech (two voices, a
// clipped and a very quiet rendering): libbcg729 encodes each input, both
// decoders decode the frames, and
//  - our output follows libbcg729's with at least the input's SNR, and
//  - it reproduces the original speech as well as libbcg729's decoder does
//    (segmental SNR within 0.5 dB).
//
// The outputs are not sample for sample equal, because libbcg729 departs
// from the standard's fixed-point arithmetic: it computes cosines,
// logarithms and powers of two by polynomials instead of the standard's
// tables, rounds where the standard truncates, and runs a post-filter of its
// own arithmetic.  Our output filter and LP synthesis filter give its
// results exactly; the differences start in the LSPs (a few units in Q15)
// and the code gains and add up in the recursive filters to the SNR floors
// of speech_input.h.
#include <gtest/gtest.h>

#include <vector>

#include "media/g729/g729_channel.h"
#include "tests/media/bcg729_peer.h"
#include "tests/media/g729_ours.h"
#include "tests/media/speech_input.h"

namespace {

class G729Reference : public testing::TestWithParam<speech_input> {};

TEST_P(G729Reference, DecoderFollowsBcg729) {
    const speech_input& input = GetParam();
    std::vector<int16_t> speech = make_speech(input);
    ASSERT_GT(speech.size(), 8000u) << "espeak-ng and sox made no speech";
    std::vector<uint8_t> frames = bcg729_encode(speech);
    std::vector<int16_t> reference = bcg729_decode(frames);
    std::vector<int16_t> ours = g729_decode_ours(frames);
    ASSERT_EQ(ours.size(), reference.size());

    size_t equal = 0;
    for (size_t i = 0; i < ours.size(); ++i) equal += ours[i] == reference[i];
    double snr = snr_db(reference, ours);
    size_t delay = best_delay(speech, reference);
    double reference_quality = segmental_snr_db(speech, reference, delay);
    double our_quality = segmental_snr_db(speech, ours, delay);
    printf(
        "%s: %zu frames; against libbcg729: %.2f %% samples equal, SNR %.2f dB; segmental SNR against the "
        "input (delay %zu): libbcg729 %.2f dB, ours %.2f dB\n",
        input.name, frames.size() / 10, 100.0 * static_cast<double>(equal) / static_cast<double>(ours.size()), snr,
        delay, reference_quality, our_quality);
    EXPECT_GE(snr, input.decoder_snr_db);
    EXPECT_GE(our_quality, reference_quality - 0.5);
}

INSTANTIATE_TEST_SUITE_P(Speech, G729Reference, testing::ValuesIn(speech_inputs),
                         [](const testing::TestParamInfo<speech_input>& info) { return info.param.name; });

}  // namespace
