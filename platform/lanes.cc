#include "platform/lanes.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
constinit const PlatformDigitWeights kPlatformDigitWeights = {
    {10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1},
    {100, 1, 100, 1, 100, 1, 100, 1},
    {10000, 1, 10000, 1, 10000, 1, 10000, 1}};
#endif
