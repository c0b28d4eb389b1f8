// The G.729A encoder against libbcg729 on generated speech (two voices, a
// clipped and a very quiet rendering): libbcg729's decoder decodes our
// frames, and the speech it gives back must be within 1 dB (segmental SNR
// against the input) of libbcg729's own encoder-decoder chain on the same
// input.  Our own decoder on our frames is measured too.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/g729/g729_channel.h"
#include "tests/media/bcg729_peer.h"
#include "tests/media/g729_ours.h"
#include "tests/media/speech_input.h"

namespace {

std::vector<uint8_t> encode_with_ours(const std::vector<int16_t>& speech) {
    static g729_state record;
    g729_init(record);
    str payload = g729_encode_payload(record, str(speech.data(), static_cast<int>(speech.size() * 2)));
    const auto* bytes = reinterpret_cast<const uint8_t*>(payload.c_str());
    return std::vector<uint8_t>(bytes, bytes + payload.length());
}

class G729EncoderReference : public testing::TestWithParam<speech_input> {};

TEST_P(G729EncoderReference, Bcg729DecodesOurFramesAsWellAsItsOwn) {
    const speech_input& input = GetParam();
    std::vector<int16_t> speech = make_speech(input);
    ASSERT_GT(speech.size(), 8000u) << "espeak-ng and sox made no speech";
    std::vector<uint8_t> theirs = bcg729_encode(speech);
    std::vector<uint8_t> ours = encode_with_ours(speech);
    ASSERT_EQ(ours.size(), speech.size() / 80 * 10);
    ASSERT_EQ(ours.size(), theirs.size());

    std::vector<int16_t> their_chain = bcg729_decode(theirs);
    std::vector<int16_t> our_frames_their_decoder = bcg729_decode(ours);
    std::vector<int16_t> our_chain = g729_decode_ours(ours);
    size_t delay = best_delay(speech, their_chain);
    double reference = segmental_snr_db(speech, their_chain, delay);
    double ours_by_bcg729 = segmental_snr_db(speech, our_frames_their_decoder, delay);
    double ours_by_ours = segmental_snr_db(speech, our_chain, delay);
    printf(
        "%s: segmental SNR against the input (delay %zu): libbcg729 chain %.2f dB, our frames by libbcg729 "
        "%.2f dB, our chain %.2f dB\n",
        input.name, delay, reference, ours_by_bcg729, ours_by_ours);
    EXPECT_GE(ours_by_bcg729, reference - 1.0);
    EXPECT_GE(ours_by_ours, reference - 1.0);
}

INSTANTIATE_TEST_SUITE_P(Speech, G729EncoderReference, testing::ValuesIn(speech_inputs),
                         [](const testing::TestParamInfo<speech_input>& info) { return info.param.name; });

}  // namespace
