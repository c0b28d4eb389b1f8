// The G.729A decoder against reference output.
//
// 1. Checked vectors (g729_vectors/): 400 frames that libbcg729 1.1.1
//    encoded from generated speech (100 frames each of a male, a female, a
//    clipped and a very quiet voice, run together as one stream), and the 80
//    samples per frame that the decoder must give for them, sample for
//    sample.  The samples were made by libbcg729's own decoder with the
//    routines where it departs from the standard's fixed-point arithmetic
//    (the table below) replaced by ours, which follow the standard; so
//    replaced, libbcg729's decoder and ours agree on every sample of the
//    four whole inputs (4 866 frames), which shows that everything else both
//    decoders do (frame parsing, pitch lags, adaptive codebook, excitation,
//    LP synthesis, output filter) is the same computation, and that every
//    difference from libbcg729 as shipped comes from the routines listed.
//
// 2. libbcg729 as shipped, on fresh speech from espeak-ng and sox: its
//    encoder codes each input, both decoders decode the frames, and our
//    output must follow libbcg729's at least as closely as its departures
//    allow and reproduce the input as well as libbcg729 does (segmental SNR
//    within 0.5 dB).  The departures change samples from the first frame on,
//    so libbcg729 as shipped and we agree on only 8 to 25 % of the samples
//    (SNR 13.7 to 36 dB).  Where libbcg729 departs from the standard
//    (ITU-T G.729 Annex A and its fixed-point reference):
//
//    libbcg729 routine            | libbcg729                        | standard
//    -----------------------------+----------------------------------+------------------------------
//    decodeLSP (LSF to LSP)       | cosine by polynomial             | table2 and slope_cos
//    computeqLSF (MA prediction)  | rounds the Q15 sum               | truncates (extract_h)
//    interpolateqLSP              | (old + new + 1) >> 1             | (old >> 1) + (new >> 1)
//    qLSP2LP                      | rounded 32x16 products           | Mpy_32_16 (truncating)
//    decodeGains / utils          | log2 and 2^x by polynomials      | tablog and tabpow
//    decodeFixedCodeVector        | pulse +1.0 is 8192; rounded      | 8191; mult (truncating)
//                                 | pitch sharpening                 |
//    decoder (sharpening bound)   | 13107                            | SHARPMAX 13017
//    postFilter                   | arithmetic of its own (rounded   | Post_Filter, pit_pst_filt,
//                                 | gamma powers, Q12 tilt, square   | preemphasis, agc with
//                                 | root by polynomial)              | Weight_Az and Inv_sqrt
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "media/g729/g729_channel.h"
#include "tests/media/bcg729_peer.h"
#include "tests/media/g729_ours.h"
#include "tests/media/speech_input.h"
#include "tests/test_util.h"

namespace {

std::string vector_file(const char* name) { return std::string(CALVORN_G729_VECTORS "/") + name; }

TEST(G729Vectors, DecoderGivesTheCheckedSamples) {
    std::string frames = read_file(vector_file("speech.frames"));
    std::string pcm = read_file(vector_file("speech.pcm"));
    ASSERT_EQ(frames.size(), 4000u);
    ASSERT_EQ(pcm.size(), frames.size() / 10 * 160);
    std::vector<int16_t> expected(pcm.size() / 2);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] =
            static_cast<int16_t>(static_cast<uint8_t>(pcm[2 * i]) | static_cast<uint8_t>(pcm[2 * i + 1]) << 8);
    std::vector<int16_t> ours = g729_decode_ours(std::vector<uint8_t>(frames.begin(), frames.end()));
    ASSERT_EQ(ours.size(), expected.size());

    size_t equal = 0, first = ours.size();
    for (size_t i = 0; i < ours.size(); ++i) {
        if (ours[i] == expected[i]) {
            ++equal;
        } else if (first == ours.size()) {
            first = i;
        }
    }
    double equal_percent = 100.0 * static_cast<double>(equal) / static_cast<double>(ours.size());
    double snr = snr_db(expected, ours);
    printf("%zu frames: %.3f %% samples equal, SNR %.2f dB\n", frames.size() / 10, equal_percent, snr);
    EXPECT_EQ(first, ours.size()) << "first difference in frame " << first / 80 << ", sample " << first % 80 << ": "
                                  << ours[first] << " instead of " << expected[first];
    EXPECT_GE(equal_percent, 99.9);
    EXPECT_GE(snr, 50);
}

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
