// How the measurement adds Mpts: each partial sum carried in long double and
// stored as double, so that every addition is rounded first to a 64-bit
// significand and then to double. That is x87 double-extended on x86-64
// (Linux, macOS on Intel, mingw-w64), which the total has always been
// computed in. Where long double is plain double (MSVC, AArch64 macOS) each
// sum is rounded once; where it is IEEE quad (AArch64 Linux) first to 113
// bits. Both can differ from x86-64 in the last bit of a total.
#ifndef RIRAVUVAVU_MONITOR_MPTS_SUM_H_
#define RIRAVUVAVU_MONITOR_MPTS_SUM_H_

#include <cfloat>

inline double add_rounded(double total, double mpts) {
  return static_cast<double>(static_cast<long double>(total) + static_cast<long double>(mpts));
}

// add_rounded without the round trip through the x87 unit where the double
// sum is bound to be its result: the exact error of the double sum is
// stretched by a sixty-fourth and added to the sum; if even that rounds away
// to nothing, the error is below half a unit in the last place on its side
// of the sum by more than any rounding to a wider significand can carry the
// sum, so that rounding lands on the same double. Otherwise (half way cases,
// overflow, NaN) the sum is made at extended precision.
inline double add_rounded_quickly(double total, double mpts) {
  if constexpr (FLT_EVAL_METHOD == 0) {
    const double sum = total + mpts;
    // The exact error of the sum (Knuth's two-sum); NaN if anything overflowed.
    const double mpts_part = sum - total;
    const double total_part = sum - mpts_part;
    const double error = (total - total_part) + (mpts - mpts_part);
    if (sum + error * (1.0 + 0x1p-6) == sum) return sum;
  }
  return add_rounded(total, mpts);
}

#endif  // RIRAVUVAVU_MONITOR_MPTS_SUM_H_
