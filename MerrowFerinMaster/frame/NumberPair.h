// Position lists in the game's tables are runs of "{x,y}" pairs, each number at most three digits.
#pragma once

// Reads the pair at the start of text (spaces before it are skipped) into pair[0] = x and pair[1] = y.
// Returns the text just behind the pair's closing brace, or NULL when text is NULL or does not start with a
// whole pair (then pair is left as it was).
const char* ParseNumberPair(const char* text, int* pair);
