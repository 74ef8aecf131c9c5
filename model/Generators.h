#pragma once

#include <cstdint>

#include "model/PMU.h"

namespace orvane {

// Pseudo-random integers 0 to 32767, uniform, from a linear congruential
// generator with a fixed seed: every run draws the same sequence, and nothing
// else in the program shares it.
class RandomSource {
  public:
    static constexpr std::int32_t kMax = 32767;

    std::int32_t Next() {
        m_state = m_state * 1103515245u + 12345u;
        return static_cast<std::int32_t>((m_state >> 16) & 0x7FFFu);
    }
    bool operator==(const RandomSource&) const = default;

  private:
    std::uint32_t m_state = 1;
};

// Output-signal modes of NextFrequency, in the order the control panel lists them.
inline constexpr std::int32_t kFreqModeRandom = 0;      // "60Hz+Random"
inline constexpr std::int32_t kFreqModeSine = 1;        // "60Hz+Sin(2*PI*t)"
inline constexpr std::int32_t kFreqModeDoubleSine = 2;  // "60Hz+Sin(2*PI*t)+3Sin(4*PI*t)"

// The simulation parameters, read from the document once per frame so that a
// change takes effect at the next frame. dataRate is never 0.
struct SimulationParams {
    float rampRate;          // R, used as typed (3.0 means 3.0, not 3 %)
    float noiseRate;         // N
    std::uint16_t dataRate;  // F, frames per second
    std::int32_t freqMode;
};

// Frames per second of a DATA_RATE field's 16 bits: the rate itself when
// positive; a negative value -N sends one frame every N seconds.
double FramesPerSecond(std::uint16_t dataRate);

// One step of a sawtooth ramp with noise: the value advances by
// ((high - low) * R + N * noise) / F; past high it restarts at low, below low it
// jumps to high. One draw from random.
float RampValue(float value, float low, float high, const SimulationParams& params,
                RandomSource& random);

// Hands back the PMU's current FREQ and DFREQ in oldFreq and oldDfreq, then steps
// them by the mode around the PMU's nominal frequency; DFREQ is the change of FREQ divided by the
// frame rate. Any other mode leaves FREQ, DFREQ and the time variable as they are. One draw from
// random in every mode.
void NextFrequency(CPMU& pmu, float& oldFreq, float& oldDfreq, const SimulationParams& params,
                   RandomSource& random);

}  // namespace orvane
