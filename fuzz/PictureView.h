// Reads every byte a checked picture view names, so that the sanitizer sees any read past the input, and
// aborts when a view breaks a promise its loader relies on.
#pragma once

#include "GFileFormat.h"

#include <cstdlib>

namespace fuzzview {

// Kept so that the reads are not optimised away.
inline volatile uint8_t g_sink = 0;

inline void Touch(const uint8_t* p, size_t n)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum = static_cast<uint8_t>(sum + p[i]);
    g_sink = sum;
}

inline void Require(bool ok)
{
    if (!ok)
        std::abort();
}

inline void TouchPicture(const gfile::Picture& picture)
{
    Touch(picture.header, picture.headerSize);
    Require(picture.width >= 1 && picture.height >= 1);
    // The opacity mask a loader would build: one bit per picture pixel, each piece marking its own.
    const size_t maskBits = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
    for (const gfile::Piece& piece : picture.pieces)
    {
        Require(piece.w >= 1 && piece.h >= 1 && piece.x >= 0 && piece.y >= 0);
        Require(int64_t{piece.x} + piece.w <= picture.width && int64_t{piece.y} + piece.h <= picture.height);
        const size_t lastBit =
            static_cast<size_t>(piece.y + piece.h - 1) * static_cast<size_t>(picture.width) +
            static_cast<size_t>(piece.x + piece.w - 1);
        Require(lastBit < maskBits);
        Touch(piece.rows, static_cast<size_t>(piece.rowBytes) * static_cast<size_t>(piece.h));
    }
}

} // namespace fuzzview
