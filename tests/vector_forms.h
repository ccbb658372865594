// Runs a check with the vector forms that the processor takes, then with the
// 16-byte forms that a processor without AVX2 takes, so that both are tested
// on any machine.
#ifndef RIRAVUVAVU_TESTS_VECTOR_FORMS_H_
#define RIRAVUVAVU_TESTS_VECTOR_FORMS_H_

#include <gtest/gtest.h>

#include "platform/lanes.h"

template <typename Check>
void for_each_vector_form(Check check) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the 16-byte forms" : "the processor's own forms");
    platform_refuse_wide_vectors(refused);
    check();
  }
  platform_refuse_wide_vectors(false);
}

#endif  // RIRAVUVAVU_TESTS_VECTOR_FORMS_H_
