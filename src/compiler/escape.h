// decode_escape: the one routine that decodes a backslash escape of Utility
// text (string and character constants here; expressions, literal patterns and
// replacement texts elsewhere). Kept behind this header so that every user
// shares one definition.
#pragma once

namespace orvik {

// Reads one character at `cursor` in NUL-terminated text, decoding an escape
// sequence when the cursor is on a backslash, and leaves the cursor on the
// last character consumed. Returns the character's value (0..255). A backslash
// that is the last character of the text gives 0 (the text ends there).
int decode_escape(const char*& cursor);

}  // namespace orvik
