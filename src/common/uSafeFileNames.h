// The names of the temporary files TSafeFile writes (".kv615-<pid>-<8 hex digits>.part") and how
// long one may lie before it counts as left behind.
#pragma once

inline constexpr const char *TempPrefix = ".kv615-";
inline constexpr const char *TempSuffix = ".part";
// A writer that still runs after a day is not a writer: its pid was reused.
inline constexpr long long StaleAge = 24 * 60 * 60;
