// A decimal number of any length, taken character by character in bounded
// memory.  A number in a file may be as long as the file: kept as written, a
// long enough one would take all the memory there is and end the program.
// What decides its value is its sign, its first significant digits, whether
// any later digit is not zero, and the power of ten of its first significant
// digit; text() writes a short number with exactly that value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ondrel {

class long_number {
 public:
  // The exact midpoint between two neighbouring doubles has at most 767
  // significant digits, so 800 digits and a trailing non-zero marker round
  // like the whole number, to a double as to a float.
  static constexpr std::size_t kept_digits = 800;

  void sign(char c) { negative_ = c == '-'; }
  void point() { fraction_ = true; }

  void digit(char c) {
    if (!significant_) {
      // Leading zeros: those after the point move the first significant
      // digit down one place each.
      if (c == '0') {
        if (fraction_) ++leading_fraction_zeros_;
        return;
      }
      significant_ = true;
      first_in_integer_ = !fraction_;
    }
    if (first_in_integer_ && !fraction_) ++integer_digits_;
    if (digits_.size() < kept_digits) {
      digits_.push_back(c);
    } else if (c != '0') {
      beyond_ = true;
    }
  }

  void exponent_sign(char c) { exponent_negative_ = c == '-'; }
  void exponent_digit(char c) {
    // Far beyond any range already; only the sign of the power matters then.
    if (exponent_ < exponent_limit) exponent_ = exponent_ * 10 + (c - '0');
  }

  // "[-]0.<digits>e<power>": the same value, in at most about 830 characters.
  std::string text() const {
    std::string out = negative_ ? "-" : "";
    if (!significant_) return out + "0";
    out += "0.";
    out += digits_;
    if (beyond_) out += '1';  // below every kept digit, above zero
    std::int64_t power = first_in_integer_ ? integer_digits_ : -leading_fraction_zeros_;
    power += exponent_negative_ ? -exponent_ : exponent_;
    if (power > power_limit) power = power_limit;
    if (power < -power_limit) power = -power_limit;
    out += 'e';
    out += std::to_string(power);
    return out;
  }

 private:
  static constexpr std::int64_t exponent_limit = 100000000000;  // 1e11
  static constexpr std::int64_t power_limit = 1000000000;       // 1e9

  bool negative_ = false;
  bool fraction_ = false;
  bool significant_ = false;      // a non-zero digit has come
  bool first_in_integer_ = false; // ... and it was before the point
  bool beyond_ = false;           // a non-zero digit after the kept ones
  std::int64_t integer_digits_ = 0;          // from the first significant one
  std::int64_t leading_fraction_zeros_ = 0;  // before the first significant one
  bool exponent_negative_ = false;
  std::int64_t exponent_ = 0;
  std::string digits_;
};

}  // namespace ondrel
