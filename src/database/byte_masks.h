// Bit masks of 16 bytes at a time, for the scans of the Gemtext conversion: bit i of a mask stands
// for p[i]. SSE2 builds them where the target has it (every x86-64 does); elsewhere, such as on
// arm64, plain loops do. The choice is made at build time. Where SSE2 is, both paths are defined,
// so that a test can hold one against the other. Pure functions; safe from any thread.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace database::byte_masks {

// Bytes from "!" to DEL are whole characters that are not white space.
inline bool IsPrintableAscii(char b) { return static_cast<unsigned char>(b - '!') < 0x80 - '!'; }

// Bit i is set where p[i] is printable ASCII, for the 16 bytes from p.
inline uint32_t PortablePrintableAscii(const char* p) {
  uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= uint32_t{IsPrintableAscii(p[i])} << i;
  return bits;
}

// Bit i is set where p[i] == c, for the 16 bytes from p.
inline uint32_t PortableEqual(const char* p, char c) {
  uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= uint32_t{p[i] == c} << i;
  return bits;
}

#if defined(__SSE2__)

inline uint32_t Sse2PrintableAscii(const char* p) {
  // Compared as signed bytes, those from 0x80 up are below the blank too.
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(' '))));
}

inline uint32_t Sse2Equal(const char* p, char c) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
}

inline uint32_t PrintableAscii(const char* p) { return Sse2PrintableAscii(p); }
inline uint32_t Equal(const char* p, char c) { return Sse2Equal(p, c); }

#else

inline uint32_t PrintableAscii(const char* p) { return PortablePrintableAscii(p); }
inline uint32_t Equal(const char* p, char c) { return PortableEqual(p, c); }

#endif

}  // namespace database::byte_masks
