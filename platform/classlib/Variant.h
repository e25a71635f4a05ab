#pragma once
// The one switch between the two programs: ORDALO_BITS is set on every variant library by the
// build (32 for Ordalo32, 16 for Ordalo16). Code asks kIs16Bit, never the macro.

#ifndef ORDALO_BITS
#error "ORDALO_BITS must be defined by the build (32 or 16)"
#endif

namespace classlib {

inline constexpr bool kIs16Bit = (ORDALO_BITS == 16);

// The application title, which also names the program INI and the default configuration file.
inline constexpr const char* kAppTitle = kIs16Bit ? "Ordalo16" : "Ordalo32";

}  // namespace classlib
