#pragma once

// The line that opens a key file; it must be the file's first line.
inline constexpr char kKeyFileBeginMarker[] = "-----BEGIN TESSARO KEY-----";
