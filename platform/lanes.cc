/*
 * Defines the digit weights that the AVX2 digit reader loads from memory, and the process-wide
 * switch with which tests refuse wide vectors.
 */
#include "platform/lanes.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
constinit const PlatformDigitWeights kPlatformDigitWeights = {
    {10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1},
    {100, 1, 100, 1, 100, 1, 100, 1},
    {10000, 1, 10000, 1, 10000, 1, 10000, 1}};
#endif

namespace {
constinit bool wide_vectors_refused = false;
}  // namespace

void platform_refuse_wide_vectors(bool refused) {
  wide_vectors_refused = refused;
}

bool platform_wide_vectors_refused() {
  return wide_vectors_refused;
}
