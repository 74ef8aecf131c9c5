#include "model/Generators.h"

#include <cmath>

namespace orvane {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Noise in -0.5 to +0.5, both ends included, rounded to single precision.
double Noise(RandomSource& random) {
    return static_cast<float>(0.5 - random.Next() / static_cast<double>(RandomSource::kMax));
}

}  // namespace

double FramesPerSecond(std::uint16_t dataRate) {
    const auto signedRate = static_cast<std::int16_t>(dataRate);
    const double rate = signedRate;
    return rate > 0 ? rate : 1.0 / -rate;
}

float RampValue(float value, float low, float high, const SimulationParams& params,
                RandomSource& random) {
    const double noise = Noise(random);
    const double step =
        ((double{high} - double{low}) * params.rampRate + double{params.noiseRate} * noise) /
        FramesPerSecond(params.dataRate);
    const float next = static_cast<float>(value + step);
    // A value past a bound restarts at the other bound, not folded back by the
    // overshoot; a value that is not a number fails both tests and passes through.
    if (next > high) {
        return low;
    }
    if (next < low) {
        return high;
    }
    return next;
}

void NextFrequency(CPMU& pmu, float& oldFreq, float& oldDfreq, const SimulationParams& params,
                   RandomSource& random) {
    oldFreq = pmu.m_fFreq;
    oldDfreq = pmu.m_fDfreq;
    const double noise = Noise(random);  // drawn in every mode, so the sequence does not shift
    const double rate = FramesPerSecond(params.dataRate);
    const double nominal = pmu.m_nNominalFreq;

    float freq;
    switch (params.freqMode) {
        case kFreqModeRandom:
            freq = static_cast<float>(nominal + params.noiseRate * noise / rate);
            break;
        case kFreqModeSine:
            freq = static_cast<float>(nominal + std::sin(kTwoPi * pmu.m_fTime + pmu.m_fPhase));
            pmu.m_fTime = static_cast<float>(pmu.m_fTime + 1.0 / rate);
            break;
        case kFreqModeDoubleSine: {
            const double x = kTwoPi * pmu.m_fTime;
            freq = static_cast<float>((std::sin(x) + nominal) + 3.0 * std::sin(2.0 * x));
            pmu.m_fTime = static_cast<float>(pmu.m_fTime + 1.0 / rate);
            break;
        }
        default:
            return;
    }
    pmu.m_fFreq = freq;
    pmu.m_fDfreq = static_cast<float>((double{freq} - oldFreq) / rate);
}

}  // namespace orvane
