// std::to_chars for double, which the libc++ of Debian's emscripten (13)
// lacks: it declares only the integer forms, so a call with a double binds
// to the deleted bool overload. Force-included by web/build.sh into every
// library source of the WebAssembly build; a newer libc++ makes it empty.
//
// The texts are those of the standard: the shortest digits that read back
// as the same double; without a format, fixed or scientific notation,
// whichever is shorter (fixed on a tie); scientific with an exponent of at
// least two digits ("5e-324", "1e+22").
#ifndef LEDGROVE_WEB_NATIVE_COMPAT_CHARCONV_DOUBLE_H_
#define LEDGROVE_WEB_NATIVE_COMPAT_CHARCONV_DOUBLE_H_

#ifdef __cplusplus
#include <charconv>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace std {

namespace ledgrove_compat {

// Writes `v` with `precision` digits after the point in the style `style`
// ('e' or 'f') and returns the length, or -1 when it does not fit.
inline int format(char* buf, size_t size, char style, int precision, double v) {
  const char pattern[] = {'%', '.', '*', style, '\0'};
  const int n = snprintf(buf, size, pattern, precision, v);
  return n >= 0 && static_cast<size_t>(n) < size ? n : -1;
}

inline bool reads_back(const char* text, double v) { return strtod(text, nullptr) == v; }

// The shortest scientific text of a finite `v` into buf; its decimal exponent in *exp10.
inline int shortest_scientific(char* buf, size_t size, double v, int* exp10) {
  int n = -1;
  for (int digits = 0; digits <= 16; ++digits) {
    n = format(buf, size, 'e', digits, v);
    if (n > 0 && reads_back(buf, v)) break;
  }
  const char* e = strchr(buf, 'e');
  *exp10 = e != nullptr ? atoi(e + 1) : 0;
  return n;
}

inline to_chars_result copy_out(char* first, char* last, const char* text, int n) {
  if (n < 0 || n > last - first) return {last, errc::value_too_large};
  memcpy(first, text, static_cast<size_t>(n));
  return {first + n, errc{}};
}

}  // namespace ledgrove_compat

inline to_chars_result to_chars(char* first, char* last, double v, chars_format fmt) {
  char sci[64];
  int exp10 = 0;
  const int sci_n = ledgrove_compat::shortest_scientific(sci, sizeof sci, v, &exp10);
  if (fmt == chars_format::scientific) return ledgrove_compat::copy_out(first, last, sci, sci_n);
  // Fixed notation keeps the same significant digits: as many decimals as
  // reach the last of them, none for a whole number.
  const char* mark = strchr(sci, 'e');
  const char* point = strchr(sci, '.');
  const int decimals = point != nullptr && mark != nullptr ? static_cast<int>(mark - point - 1) : 0;
  const int fixed_decimals = decimals - exp10 > 0 ? decimals - exp10 : 0;
  char fixed[400];
  const int fixed_n = ledgrove_compat::format(fixed, sizeof fixed, 'f', fixed_decimals, v);
  if (fmt == chars_format::fixed) return ledgrove_compat::copy_out(first, last, fixed, fixed_n);
  if (fixed_n >= 0 && fixed_n <= sci_n) return ledgrove_compat::copy_out(first, last, fixed, fixed_n);
  return ledgrove_compat::copy_out(first, last, sci, sci_n);
}

inline to_chars_result to_chars(char* first, char* last, double v) {
  // A format that is neither fixed nor scientific picks the shorter of the two.
  return to_chars(first, last, v, chars_format{});
}

}  // namespace std

#endif  // libc++ before 14
#endif  // __cplusplus
#endif  // LEDGROVE_WEB_NATIVE_COMPAT_CHARCONV_DOUBLE_H_
