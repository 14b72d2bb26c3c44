// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the frequency plan over every output frequency from 1,000,000 to 250,000,000 Hz,
// with spur avoidance on and off and calibration off, through the same functions that
// Set_Tavrel_Frequency uses (no packets are sent). For each frequency it checks that no
// step raises a run-time error, fills the 'P' and 'N' packets (whose bytes are
// range-checked), and computes from their bytes the frequency the instrument would
// produce:
//   PLL 1 - N * F_NCO / 107,  F_NCO = word * 40,000,000 / 2^32.
// The deviation from the requested frequency f is kept as an exact fraction over
// D = 107 * 2^32:  (PLL 1 - f) * D - N * word * 40,000,000, in 128-bit integers.
// Prints the largest deviation and the run time.
//
// Usage: frequency_sweep [first_hz last_hz]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/RuntimeError.h"
#include "instrument/TavrelHardware.h"

using kestrane::DivideRatio;
using kestrane::FrequencyPlan;
using kestrane::RuntimeError;
using kestrane::TavrelHardware;
using kestrane::Tx_Packet;

namespace {

using Int128 = __int128;
constexpr Int128 kDenominator = Int128{107} << 32;

struct PassResult {
    long long frequencies = 0;
    long long errors = 0;
    Int128 maxDeviation = 0;  // over kDenominator
    std::int32_t worstFrequency = 0;
};

// (realized - f) * D, from the bytes of the 'P' packet for PLL 0 and of the 'N' packet.
Int128 Deviation(const Tx_Packet& pll0, const Tx_Packet& nco, std::int32_t pll1, std::int32_t f) {
    const std::int64_t b = pll0.Data[1] * 256 + pll0.Data[2];
    const std::int64_t n = 64 * b + pll0.Data[3];
    const std::int64_t word = (std::int64_t{nco.Data[0]} << 24) | (std::int64_t{nco.Data[1]} << 16) |
                              (std::int64_t{nco.Data[2]} << 8) | std::int64_t{nco.Data[3]};
    return Int128{std::int64_t{pll1} - f} * kDenominator - Int128{n} * word * 40'000'000;
}

PassResult Sweep(std::int32_t first, std::int32_t last, std::int16_t spurAvoidance) {
    PassResult result;
    Tx_Packet pll0, nco, pll1Packet;
    std::int32_t lastPll1 = 0;
    for (std::int32_t f = first; f <= last; ++f) {
        ++result.frequencies;
        try {
            const std::int32_t pll1 = TavrelHardware::Choose_PLL1_Frequency(f, spurAvoidance);
            const FrequencyPlan plan = TavrelHardware::Plan_Frequency(f, pll1, kestrane::kFalse, 0.0f);
            const std::int32_t word = TavrelHardware::NCO_Tuning_Word(plan.ncoFrequency);
            TavrelHardware::Fill_PLL_Packet(pll0, 0, 0, plan.pll0.B, plan.pll0.A);
            TavrelHardware::Fill_NCO_Packet(nco, 0, word);
            // As in Set_Tavrel_Frequency, PLL 1 is programmed only when its choice changes.
            if (pll1 != lastPll1) {
                const DivideRatio ratio1 = TavrelHardware::Divide_Ratio(pll1);
                TavrelHardware::Fill_PLL_Packet(pll1Packet, 0, 1, ratio1.B, ratio1.A);
                lastPll1 = pll1;
            }

            Int128 deviation = Deviation(pll0, nco, pll1, f);
            if (deviation < 0) deviation = -deviation;
            if (deviation > result.maxDeviation) {
                result.maxDeviation = deviation;
                result.worstFrequency = f;
            }
        } catch (const RuntimeError& e) {
            if (result.errors++ < 10) std::printf("  %d Hz: %s\n", f, e.what());
        }
    }
    return result;
}

long double Hz(Int128 deviation) {
    return static_cast<long double>(deviation) / static_cast<long double>(kDenominator);
}

}  // namespace

int main(int argc, char** argv) {
    std::int32_t first = 1'000'000, last = 250'000'000;
    if (argc == 3) {
        first = static_cast<std::int32_t>(std::strtol(argv[1], nullptr, 10));
        last = static_cast<std::int32_t>(std::strtol(argv[2], nullptr, 10));
    }

    const auto start = std::chrono::steady_clock::now();
    long long total = 0, errors = 0;
    Int128 maxDeviation = 0;
    for (std::int16_t spur : {kestrane::kTrue, kestrane::kFalse}) {
        const PassResult pass = Sweep(first, last, spur);
        std::printf("spur avoidance %s: max error %.6Lf Hz at %d Hz, %lld run-time errors, %lld frequencies\n",
                    spur == kestrane::kTrue ? "on " : "off", Hz(pass.maxDeviation), pass.worstFrequency,
                    pass.errors, pass.frequencies);
        total += pass.frequencies;
        errors += pass.errors;
        if (pass.maxDeviation > maxDeviation) maxDeviation = pass.maxDeviation;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("run time: %.2f s (%.1f ns per frequency)\n", seconds, seconds * 1e9 / static_cast<double>(total));
    std::printf("max error: %.6Lf Hz over %lld frequencies\n", Hz(maxDeviation), total);
    return errors == 0 ? 0 : 1;
}
