// Reading a text object's string: characters in the ANSI code page and the colour escapes between them.
// An escape is a backslash, "c(", a decimal colour index and ")"; it colours every following character.
// Counting and reading share this one walk, so both always agree on what is a character.
#pragma once

#include "platform/platform.h"

#include <optional>

namespace gtext {

// A text object shows at most this many characters.
constexpr int kMaxTextChars = 32;
// Bytes of an escape's index that count; the rest up to ")" is skipped.
constexpr int kMaxEscapeDigits = 15;

struct TextChar
{
    WORD code;                      // single byte, or lead << 8 | trail; below 32 an external character
    std::optional<int> colourIndex; // the last colour escape since the previous character
};

// At a backslash: the position after a complete "\c(N)" escape, with N in *colourIndex; anything else
// (no "c(", or no ")" before the end of the text) skips the backslash alone and gives no index. Never
// reads past the text's terminating NUL.
const char* ReadEscape(const char* text, std::optional<int>* colourIndex);

// Walks a text character by character, escapes consumed on the way.
class TextScanner
{
public:
    explicit TextScanner(const char* text) : m_p(text ? text : "") {}

    // The next character; false at the end of the text (escapes after the last character are read and
    // have no effect).
    bool Next(TextChar* out);

private:
    const char* m_p;
};

// Characters of the text, escapes not counted; a NULL text has none.
int CountCharacters(const char* text);

// The characters a text object shows: a NULL or empty text is one space; at most kMaxTextChars. The count.
int ReadText(const char* text, TextChar (&out)[kMaxTextChars]);

} // namespace gtext
