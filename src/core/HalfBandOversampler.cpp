#include "core/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define ORVANE_OVERSAMPLER_SSE 1
#else
 #define ORVANE_OVERSAMPLER_SSE 0
#endif

namespace
{
// The filter design of juce::dsp::Oversampling<float> for its first (here:
// only) stage of half-band polyphase IIR filters at maximum quality.
constexpr float upTransitionWidth = 0.10f * 0.5f;
constexpr float upStopbandDb = -90.0f;
constexpr float downTransitionWidth = 0.12f * 0.5f;
constexpr float downStopbandDb = -75.0f;

/** The first-order allpass coefficients in JUCE's order: every section of the
    direct path, then the delayed path without its leading pure delay. */
std::vector<float> designCoefficients (float transitionWidth, float stopbandDb)
{
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth,
                                                                                                     stopbandDb);
    std::vector<float> coefficients;

    for (int i = 0; i < structure.directPath.size(); ++i)
        coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);

    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    return coefficients;
}

/** JUCE's denormal guard for filter states (applied once per block):
    anything within +-1e-8, and NaN, becomes 0. */
inline void snapToZero (float& x) noexcept
{
    if (! (x < -1.0e-8f || x > 1.0e-8f))
        x = 0.0f;
}

// The sections of a path: a polyphase half-band filter with S first-order
// allpass sections runs S - S/2 of them on the direct branch and S/2 on the
// delayed one. A pair of channels runs both branches of both channels as the
// four lanes (left direct, right direct, left delayed, right delayed) of one
// vector; the direct branch's extra section, when S is odd, runs on the first
// two lanes only.
using Layout = HalfBandOversampler::SectionLayout;

Layout layoutFor (int numSections, int directSections) noexcept
{
    return { numSections - directSections, 2 * directSections - numSections };
}
} // namespace

//==============================================================================
struct HalfBandOversampler::Pair
{
    struct alignas (16) Lanes
    {
        float v[4] {};
    };

    std::vector<Lanes> up, down; // one state per vector section
    Lanes delay;                 // lanes 0 and 1: each channel's delayed-branch output of the previous sample
    const float* leftIn = nullptr;
    const float* rightIn = nullptr;
    float* leftUp = nullptr;
    float* rightUp = nullptr;
    float* rightDownSpare = nullptr; // where a missing right channel's output goes

    void clear() noexcept
    {
        for (auto& s : up)
            s = {};
        for (auto& s : down)
            s = {};
        delay = {};
    }

    void snapStates (bool upStates, int channelsInPair) noexcept
    {
        // Only the lanes of states that belong to a real channel's sections.
        for (auto& s : upStates ? up : down)
            for (int lane = 0; lane < 4; ++lane)
                if ((lane & 1) < channelsInPair)
                    snapToZero (s.v[lane]);
    }
};

namespace
{
using LaneValues = std::array<float, 4>;

#if ORVANE_OVERSAMPLER_SSE
/** Runs `numSamples` samples through a cascade of `Sections` as a skewed
    wavefront: at step t, section k takes sample t - k, whose input is what
    section k - 1 produced at step t - 1. The sections of one step do not
    wait on each other, so the processor overlaps them, where sample after
    sample through the whole cascade waits on every section in turn. Each
    section still sees its samples in order, so every value is the one the
    plain loop computes. `input (i)` gives section 0's input for sample i,
    `section (k, x)` runs section k and returns its output, and `output (i, y)`
    takes the last section's output for sample i (in order). */
template <int Sections, class Input, class Section, class Output>
inline void runSkewed (int numSamples, Input&& input, Section&& section, Output&& output) noexcept
{
    __m128 produced[(std::size_t) Sections];

    const auto step = [&] (int t, auto maskedTag) noexcept
    {
        constexpr bool masked = decltype (maskedTag)::value;

        // Downwards, so that section k reads section k - 1's previous output.
        for (int k = Sections - 1; k >= 0; --k)
        {
            const int i = t - k;
            if (masked && (i < 0 || i >= numSamples))
                continue;
            produced[k] = section (k, k == 0 ? input (i) : produced[k - 1]);
        }

        const int last = t - (Sections - 1);
        if (! masked || (last >= 0 && last < numSamples))
            output (last, produced[Sections - 1]);
    };

    const int totalSteps = numSamples + Sections - 1;
    const int fillEnd = std::min (Sections - 1, totalSteps);
    const int steadyEnd = std::max (numSamples, fillEnd);
    int t = 0;
    for (; t < fillEnd; ++t)
        step (t, std::true_type {});
    for (; t < steadyEnd; ++t)
        step (t, std::false_type {});
    for (; t < totalSteps; ++t)
        step (t, std::true_type {});
}

/** Sections 0..common-1 on all four lanes, then `extra` on lanes 0 and 1
    (lanes 2 and 3 keep the delayed branch's output). Each lane computes
    exactly JUCE's `output = alpha * input + state; state = input - alpha * output`. */
template <int Common, int Extra>
struct Kernel
{
    static constexpr int numSections = Common + Extra;

    static void up (const float* coefficients, float* states, const float* left, const float* right,
                    float* leftUp, float* rightUp, int numSamples) noexcept
    {
        __m128 a[(std::size_t) numSections], s[(std::size_t) numSections];
        for (int k = 0; k < numSections; ++k)
        {
            a[k] = _mm_loadu_ps (coefficients + 4 * k);
            s[k] = _mm_loadu_ps (states + 4 * k);
        }

        const auto input = [left, right] (int i) noexcept
        {
            const __m128 lr = _mm_unpacklo_ps (_mm_set_ss (left[i]), _mm_set_ss (right[i])); // l r 0 0
            return _mm_movelh_ps (lr, lr);                                                  // l r l r
        };

        const auto section = [&a, &s] (int k, __m128 x) noexcept
        {
            const __m128 out = _mm_add_ps (_mm_mul_ps (a[k], x), s[k]);
            s[k] = _mm_sub_ps (x, _mm_mul_ps (a[k], out));
            return k < Common ? out : _mm_shuffle_ps (out, x, _MM_SHUFFLE (3, 2, 1, 0));
        };

        // x = (left direct, right direct, left delayed, right delayed)
        const auto output = [leftUp, rightUp] (int i, __m128 x) noexcept
        {
            const __m128 leftPair = _mm_shuffle_ps (x, x, _MM_SHUFFLE (2, 0, 2, 0));  // ld lD ld lD
            const __m128 rightPair = _mm_shuffle_ps (x, x, _MM_SHUFFLE (3, 1, 3, 1)); // rd rD rd rD
            _mm_storel_pi (reinterpret_cast<__m64*> (leftUp + 2 * i), leftPair);
            _mm_storel_pi (reinterpret_cast<__m64*> (rightUp + 2 * i), rightPair);
        };

        runSkewed<numSections> (numSamples, input, section, output);

        for (int k = 0; k < numSections; ++k)
            _mm_storeu_ps (states + 4 * k, s[k]);
    }

    static void down (const float* coefficients, float* states, float* delayState, const float* leftUp,
                      const float* rightUp, float* left, float* right, int numSamples) noexcept
    {
        __m128 a[(std::size_t) numSections], s[(std::size_t) numSections];
        for (int k = 0; k < numSections; ++k)
        {
            a[k] = _mm_loadu_ps (coefficients + 4 * k);
            s[k] = _mm_loadu_ps (states + 4 * k);
        }

        __m128 delay = _mm_loadu_ps (delayState);
        const __m128 half = _mm_set1_ps (0.5f);

        const auto input = [leftUp, rightUp] (int i) noexcept
        {
            const __m128 l = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (leftUp + 2 * i)));  // l0 l1 0 0
            const __m128 r = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (rightUp + 2 * i))); // r0 r1 0 0
            return _mm_unpacklo_ps (l, r);                                                                     // l0 r0 l1 r1
        };

        const auto section = [&a, &s] (int k, __m128 x) noexcept
        {
            const __m128 out = _mm_add_ps (_mm_mul_ps (a[k], x), s[k]);
            s[k] = _mm_sub_ps (x, _mm_mul_ps (a[k], out));
            return k < Common ? out : _mm_shuffle_ps (out, x, _MM_SHUFFLE (3, 2, 1, 0));
        };

        const auto output = [&delay, half, left, right] (int i, __m128 x) noexcept
        {
            const __m128 y = _mm_mul_ps (_mm_add_ps (delay, x), half);
            left[i] = _mm_cvtss_f32 (y);
            right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
            delay = _mm_movehl_ps (x, x);
        };

        runSkewed<numSections> (numSamples, input, section, output);

        for (int k = 0; k < numSections; ++k)
            _mm_storeu_ps (states + 4 * k, s[k]);
        _mm_storeu_ps (delayState, delay);
    }
};
#endif

/** The same per lane, one sample at a time, for any layout (also the
    reference where no vector unit is used). */
struct GenericKernel
{
    static void step (const float* coefficients, float* states, LaneValues& x, Layout layout) noexcept
    {
        for (int k = 0; k < layout.common + layout.extra; ++k)
        {
            const int lanes = k < layout.common ? 4 : 2;
            for (int j = 0; j < lanes; ++j)
            {
                const float alpha = coefficients[4 * k + j];
                const float out = alpha * x[(size_t) j] + states[4 * k + j];
                states[4 * k + j] = x[(size_t) j] - alpha * out;
                x[(size_t) j] = out;
            }
        }
    }

    static void up (const float* coefficients, float* states, Layout layout, const float* left, const float* right,
                    float* leftUp, float* rightUp, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            LaneValues x { left[i], right[i], left[i], right[i] };
            step (coefficients, states, x, layout);
            leftUp[2 * i] = x[0];
            rightUp[2 * i] = x[1];
            leftUp[2 * i + 1] = x[2];
            rightUp[2 * i + 1] = x[3];
        }
    }

    static void down (const float* coefficients, float* states, float* delay, Layout layout, const float* leftUp,
                      const float* rightUp, float* left, float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            LaneValues x { leftUp[2 * i], rightUp[2 * i], leftUp[2 * i + 1], rightUp[2 * i + 1] };
            step (coefficients, states, x, layout);
            left[i] = (delay[0] + x[0]) * 0.5f;
            right[i] = (delay[1] + x[1]) * 0.5f;
            delay[0] = x[2];
            delay[1] = x[3];
        }
    }
};

/** Coefficients laid out per vector section: (direct, direct, delayed, delayed). */
std::vector<float> laneCoefficients (const std::vector<float>& coefficients, int directSections)
{
    const int numSections = (int) coefficients.size();
    const auto layout = layoutFor (numSections, directSections);
    std::vector<float> lanes ((size_t) (4 * (layout.common + layout.extra)), 0.0f);

    for (int k = 0; k < layout.common + layout.extra; ++k)
    {
        const float direct = coefficients[(size_t) k];
        const float delayed = k < layout.common ? coefficients[(size_t) (directSections + k)] : 0.0f;
        lanes[(size_t) (4 * k)] = lanes[(size_t) (4 * k + 1)] = direct;
        lanes[(size_t) (4 * k + 2)] = lanes[(size_t) (4 * k + 3)] = delayed;
    }

    return lanes;
}

// The kernels compiled for fixed section counts keep every state in a
// register; other designs take the generic loop.
using UpFunction = void (*) (const float*, float*, const float*, const float*, float*, float*, int);
using DownFunction = void (*) (const float*, float*, float*, const float*, const float*, float*, float*, int);

#if ORVANE_OVERSAMPLER_SSE
template <int Common, int Extra>
constexpr std::pair<UpFunction, DownFunction> kernelPair()
{
    return { &Kernel<Common, Extra>::up, &Kernel<Common, Extra>::down };
}

std::pair<UpFunction, DownFunction> findKernel (Layout layout) noexcept
{
    switch (layout.common * 2 + layout.extra)
    {
        case 2: return kernelPair<1, 0>();
        case 3: return kernelPair<1, 1>();
        case 4: return kernelPair<2, 0>();
        case 5: return kernelPair<2, 1>();
        case 6: return kernelPair<3, 0>();
        case 7: return kernelPair<3, 1>();
        case 8: return kernelPair<4, 0>();
        case 9: return kernelPair<4, 1>();
        case 10: return kernelPair<5, 0>();
        case 11: return kernelPair<5, 1>();
        case 12: return kernelPair<6, 0>();
        case 13: return kernelPair<6, 1>();
        default: return { nullptr, nullptr };
    }
}
#else
std::pair<UpFunction, DownFunction> findKernel (Layout) noexcept
{
    return { nullptr, nullptr };
}
#endif
} // namespace

//==============================================================================
HalfBandOversampler::HalfBandOversampler (int channels, int maximumBlock)
    : numChannels (juce::jmax (1, channels)),
      maximumBlockSize (juce::jmax (1, maximumBlock))
{
    const auto up = designCoefficients (upTransitionWidth, upStopbandDb);
    const auto down = designCoefficients (downTransitionWidth, downStopbandDb);

    upDirectStages = (int) up.size() - (int) up.size() / 2;
    downDirectStages = (int) down.size() - (int) down.size() / 2;
    upCoefficients = laneCoefficients (up, upDirectStages);
    downCoefficients = laneCoefficients (down, downDirectStages);
    upLayout = layoutFor ((int) up.size(), upDirectStages);
    downLayout = layoutFor ((int) down.size(), downDirectStages);

    upsampled.setSize (numChannels + 1, 2 * maximumBlockSize);
    silentInput.assign ((size_t) maximumBlockSize, 0.0f);
    spareOutput.assign ((size_t) maximumBlockSize, 0.0f);

    pairs.resize ((size_t) ((numChannels + 1) / 2));
    for (auto& pair : pairs)
    {
        pair.up.resize ((size_t) (upLayout.common + upLayout.extra));
        pair.down.resize ((size_t) (downLayout.common + downLayout.extra));
    }

    reset();
}

HalfBandOversampler::~HalfBandOversampler() = default;

void HalfBandOversampler::reset() noexcept
{
    upsampled.clear();
    for (auto& pair : pairs)
        pair.clear();
}

void HalfBandOversampler::processUp (const float* const* input, int numSamples) noexcept
{
    numSamples = juce::jlimit (0, maximumBlockSize, numSamples);
    const auto kernel = findKernel (upLayout).first;

    for (int p = 0; p < (int) pairs.size(); ++p)
    {
        auto& pair = pairs[(size_t) p];
        const int first = 2 * p;
        const bool hasRight = first + 1 < numChannels;
        const float* left = input[first];
        const float* right = hasRight ? input[first + 1] : silentInput.data();
        float* leftUp = upsampled.getWritePointer (first);
        float* rightUp = upsampled.getWritePointer (hasRight ? first + 1 : numChannels);
        auto* states = pair.up.empty() ? nullptr : pair.up.front().v;

        if (kernel != nullptr)
            kernel (upCoefficients.data(), states, left, right, leftUp, rightUp, numSamples);
        else
            GenericKernel::up (upCoefficients.data(), states, upLayout, left, right, leftUp, rightUp, numSamples);

        pair.snapStates (true, hasRight ? 2 : 1);
    }
}

void HalfBandOversampler::processDown (float* const* output, int numSamples) noexcept
{
    numSamples = juce::jlimit (0, maximumBlockSize, numSamples);
    const auto kernel = findKernel (downLayout).second;

    for (int p = 0; p < (int) pairs.size(); ++p)
    {
        auto& pair = pairs[(size_t) p];
        const int first = 2 * p;
        const bool hasRight = first + 1 < numChannels;
        float* left = output[first];
        float* right = hasRight ? output[first + 1] : spareOutput.data();
        const float* leftUp = upsampled.getReadPointer (first);
        const float* rightUp = upsampled.getReadPointer (hasRight ? first + 1 : numChannels);
        auto* states = pair.down.empty() ? nullptr : pair.down.front().v;

        if (kernel != nullptr)
            kernel (downCoefficients.data(), states, pair.delay.v, leftUp, rightUp, left, right, numSamples);
        else
            GenericKernel::down (downCoefficients.data(), states, pair.delay.v, downLayout, leftUp, rightUp, left,
                                 right, numSamples);

        pair.snapStates (false, hasRight ? 2 : 1);
    }
}
