#include "frame/NumberPair.h"

#include <cstdio>

const char* ParseNumberPair(const char* text, int* pair)
{
    if (!text || !pair)
        return nullptr;
    int x = 0;
    int y = 0;
    int read = -1;
    // %n only counts when the closing brace matched too, so a torn pair never advances.
    if (std::sscanf(text, " {%3d,%3d}%n", &x, &y, &read) != 2 || read <= 0)
        return nullptr;
    pair[0] = x;
    pair[1] = y;
    return text + read;
}
