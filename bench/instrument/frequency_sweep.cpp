// Runs the frequency plan over every output frequency from 1,000,000 to 250,000,000 Hz,
// with spur avoidance on and off and calibration off, exactly as Set_Tavrel_Frequency
// computes it (no packets are sent). For each frequency it checks that no step raises
// a run-time error, builds the 'P' and 'N' packets (whose bytes are range-checked),
// and computes the frequency the instrument would produce:
//   PLL 1 - N * F_NCO / 107, with F_NCO = word * 40,000,000 / 2^32,
// in long double (a 64-bit mantissa holds word * 40,000,000 exactly). Prints the
// largest deviation from the requested frequency and the run time.
//
// Usage: frequency_sweep [first_hz last_hz]
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/RuntimeError.h"
#include "instrument/TavrelHardware.h"

using kestrane::DivideRatio;
using kestrane::FrequencyPlan;
using kestrane::RuntimeError;
using kestrane::TavrelHardware;

namespace {

struct PassResult {
    long long frequencies = 0;
    long long errors = 0;
    long double maxError = 0;
    std::int32_t worstFrequency = 0;
};

// Decodes the counters back from a 'P' packet and the word from an 'N' packet, so the
// realized frequency is what the instrument would make of the bytes on the wire.
long double Realized(const kestrane::Tx_Packet& pll0, const kestrane::Tx_Packet& nco, std::int32_t pll1) {
    const long long b = pll0.Data[1] * 256LL + pll0.Data[2];
    const long long n = 64 * b + pll0.Data[3];
    const unsigned long long word = (static_cast<unsigned long long>(nco.Data[0]) << 24) |
                                    (static_cast<unsigned long long>(nco.Data[1]) << 16) |
                                    (static_cast<unsigned long long>(nco.Data[2]) << 8) | nco.Data[3];
    const long double fNco = static_cast<long double>(word) * 40'000'000.0L / 4294967296.0L;
    return static_cast<long double>(pll1) - static_cast<long double>(n) * fNco / 107.0L;
}

PassResult Sweep(std::int32_t first, std::int32_t last, std::int16_t spurAvoidance) {
    PassResult result;
    for (std::int32_t f = first; f <= last; ++f) {
        ++result.frequencies;
        try {
            const std::int32_t pll1 = TavrelHardware::Choose_PLL1_Frequency(f, spurAvoidance);
            const FrequencyPlan plan = TavrelHardware::Plan_Frequency(f, pll1, kestrane::kFalse, 0.0f);
            const std::int32_t word = TavrelHardware::NCO_Tuning_Word(plan.ncoFrequency);
            const kestrane::Tx_Packet pll0 = TavrelHardware::PLL_Packet(0, 0, plan.pll0.B, plan.pll0.A);
            const kestrane::Tx_Packet nco = TavrelHardware::NCO_Packet(0, word);
            const DivideRatio ratio1 = TavrelHardware::Divide_Ratio(pll1);
            (void)TavrelHardware::PLL_Packet(0, 1, ratio1.B, ratio1.A);

            const long double error = std::fabs(Realized(pll0, nco, pll1) - static_cast<long double>(f));
            if (error > result.maxError) {
                result.maxError = error;
                result.worstFrequency = f;
            }
        } catch (const RuntimeError& e) {
            if (result.errors++ < 10) std::printf("  %d Hz: %s\n", f, e.what());
        }
    }
    return result;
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
    long double maxError = 0;
    for (std::int16_t spur : {kestrane::kTrue, kestrane::kFalse}) {
        const PassResult pass = Sweep(first, last, spur);
        std::printf("spur avoidance %s: max error %.6Lf Hz at %d Hz, %lld run-time errors, %lld frequencies\n",
                    spur == kestrane::kTrue ? "on " : "off", pass.maxError, pass.worstFrequency, pass.errors,
                    pass.frequencies);
        total += pass.frequencies;
        errors += pass.errors;
        if (pass.maxError > maxError) maxError = pass.maxError;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("run time: %.2f s (%.1f ns per frequency)\n", seconds, seconds * 1e9 / static_cast<double>(total));
    std::printf("max error: %.6Lf Hz over %lld frequencies\n", maxError, total);
    return errors == 0 ? 0 : 1;
}
