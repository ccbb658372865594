// A value line read in pieces, with a number after "(" far longer than a
// double needs: its Mpts are atof's on the whole text, bit for bit, halfway
// cases decided by a digit a million places on included, while what is kept
// of the number stays of constant size.
#include "results/value_line_pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A decimal digit string (most significant first) times a small factor.
std::string times(const std::string& digits, int factor) {
  std::string product(digits.size(), '0');
  int carry = 0;
  for (std::size_t at = digits.size(); at-- > 0;) {
    const int value = (digits[at] - '0') * factor + carry;
    product[at] = static_cast<char>('0' + value % 10);
    carry = value / 10;
  }
  while (carry > 0) {
    product.insert(product.begin(), static_cast<char>('0' + carry % 10));
    carry /= 10;
  }
  return product;
}

// The exact decimal text of the point halfway between a positive finite
// double and the next one up: (2M + 1) * 2^(E - 1) for the double M * 2^E.
std::string halfway_above(double value) {
  int exponent = 0;
  const double fraction = std::frexp(value, &exponent);  // value = fraction * 2^exponent
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, DBL_MANT_DIG));
  exponent -= DBL_MANT_DIG;
  if (exponent < DBL_MIN_EXP - DBL_MANT_DIG) {  // subnormal: its bits are fewer
    mantissa >>= (DBL_MIN_EXP - DBL_MANT_DIG) - exponent;
    exponent = DBL_MIN_EXP - DBL_MANT_DIG;
  }
  std::string digits = std::to_string(2 * mantissa + 1);
  const int power = exponent - 1;
  for (int step = 0; step < std::abs(power); ++step) digits = times(digits, power > 0 ? 2 : 5);
  if (power >= 0) return digits;
  // Divided by 10^-power: the point moves that far left.
  const auto shift = static_cast<std::size_t>(-power);
  if (digits.size() <= shift) digits = std::string(shift - digits.size() + 1, '0') + digits;
  const std::size_t whole = digits.size() - shift;
  return digits.substr(0, whole) + "." + digits.substr(whole);
}

std::uint64_t bits_of(double value) {
  return std::bit_cast<std::uint64_t>(value);
}

// The Mpts of the line "v (" + number + ") x", taken in pieces of `piece`
// bytes.
double mpts_in_pieces(const std::string& number, std::size_t piece) {
  const std::string line = "v (" + number + ") x";
  ValueLinePieces pieces;
  pieces.start();
  for (std::size_t at = 0; at < line.size(); at += piece) {
    pieces.take(line.data() + at, std::min(piece, line.size() - at));
  }
  return mpts_value(pieces.finish().mpts);
}

TEST(ValueLinePieces, LongNumbersReadAsAtofReadsThemWhole) {
  const std::string million_zeros(1'000'000, '0');
  const std::string many_digits(3'000'000, '7');
  std::vector<std::string> numbers = {
      // Past 1024 bytes, but short of the digits kept.
      "1." + std::string(1500, '0') + "1",
      std::string(2000, '0') + "1.5",
      "-0." + std::string(1200, '0') + "25e1201",
      // Far more digits than are kept: the integer part's length is the
      // magnitude, the fraction's leading zeros too.
      many_digits,
      "-" + many_digits + "e-2999990",
      "0." + million_zeros + "15e1000000",
      "." + many_digits,
      "+" + many_digits + "." + many_digits + "e-3000000",
      std::string(5000, '9') + "e-5000",
      // Zeros and no digits at all, of either sign.
      "-" + million_zeros,
      "-0." + million_zeros + "e99",
      "-.e5" + million_zeros,
      // Exponents that saturate, and some that are no exponent.
      "1e" + million_zeros + "9",
      "1e-" + million_zeros + "9",
      "1e" + std::string(100'000, '9'),
      many_digits + "e-" + std::string(100'000, '9'),
      "2" + std::string(2000, '0') + "e+",
      "2" + std::string(2000, '0') + "e-x",
      // The number ends where strtod's grammar does.
      "1" + std::string(2000, '1') + ".5.5e3",
      std::string(2000, '0') + "x1p3",
      "0x1." + million_zeros + "1p-3",
      "-0x" + std::string(3000, 'f') + ".8p-12000",
      "0x" + std::string(2000, '0') + ".p4",
      "-0x" + std::string(2000, 'g'),
      "0x.8" + million_zeros + "p" + million_zeros + "3",
      // Words: only their first bytes count.
      "-infinity" + std::string(2000, 'x'),
      "inf" + std::string(2000, '5'),
  };
  // Halfway between two doubles: a tie while every digit after it is 0, and
  // above it as soon as one is not, a million digits on.
  for (const double value : {1.0, 0.1, 3.0e-310, DBL_MIN, 4.9406564584124654e-324, 123456789.0,
                             1.0e22, 9007199254740993.0, DBL_MAX}) {
    const std::string halfway = halfway_above(value);
    ASSERT_LT(halfway.size(), 1100u);
    const std::string pointed = halfway.find('.') == std::string::npos ? halfway + "." : halfway;
    numbers.push_back(pointed + million_zeros);
    numbers.push_back(pointed + million_zeros + "1");
    numbers.push_back("-" + pointed + million_zeros + "1e0");
    numbers.push_back(halfway + "e-0" + million_zeros);
  }
  for (const std::string& number : numbers) {
    const double expected = std::atof(number.c_str());
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{65536}, number.size() + 8}) {
      if (piece == 1 && number.size() > 100'000) continue;
      EXPECT_EQ(bits_of(mpts_in_pieces(number, piece)), bits_of(expected))
          << number.substr(0, 60) << "... of " << number.size() << " bytes in pieces of " << piece;
    }
  }
}

TEST(ValueLinePieces, WhatIsKeptOfTheNumberIsOfConstantSize) {
  // The kept form of a number whose digits run on: the first digits, a 1 for
  // those dropped that are not 0, and the point's place as an exponent.
  NumberText text;
  text.start();
  const std::string digits = "12345" + std::string(4000, '0') + "6";
  text.take(digits.data(), digits.size());
  EXPECT_EQ(std::string(text.text()),
            "0.12345" + std::string(NumberText::kSignificantDigits - 5, '0') + "1e4006");
  static_assert(sizeof(NumberText) < 4096);
}

}  // namespace
