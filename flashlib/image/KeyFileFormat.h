#pragma once

// The line that opens a key file; it must be the file's first line.
inline constexpr char kKeyFileBeginMarker[] = "-----BEGIN TESSARO KEY-----";
// The line that closes a key file's body.
inline constexpr char kKeyFileEndMarker[] = "-----END TESSARO KEY-----";
