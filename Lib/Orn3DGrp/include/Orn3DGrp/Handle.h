// Handles by which the library hands out its objects: 32 bits, the slot index in the owner's table in
// bits 0-15 and a serial in bits 16-31. A handle made for a slot is refused once the slot is freed, even
// after the slot is reused, because the new handle carries another serial.
#pragma once

#include "Orn3DGrp/Orn3DGrpDef.h"

#include <atomic>
#include <compare>

// The serial counter of one tag: 1, 2, ... 0xFFFF, then 1 again; never 0, which is left to the null handle.
// It starts at 0 when its module is loaded and is never reset.
class CHandleSerial
{
public:
    DWORD Next()
    {
        DWORD last = m_last.load(std::memory_order_relaxed);
        DWORD next;
        do
            next = last >= 0xFFFF ? 1 : last + 1;
        while (!m_last.compare_exchange_weak(last, next, std::memory_order_relaxed));
        return next;
    }

private:
    std::atomic<DWORD> m_last{0};
};

// A tag names one kind of handle and owns that kind's one serial counter: NextSerial is defined in exactly
// one module (this library for its tags), so every handle of the tag in the process draws from the same
// counter whichever module's copy of Handle<Tag> builds it. A tag of another module declares its own
// static DWORD NextSerial() over a CHandleSerial of its own.
struct ORN3DGRP_API tagModel
{
    static DWORD NextSerial();
};

struct ORN3DGRP_API tagEffect
{
    static DWORD NextSerial();
};

template <class Tag>
class Handle
{
public:
    static constexpr DWORD kIndexMask = 0xFFFF;
    static constexpr DWORD kSerialShift = 16;

    Handle() = default; // the null handle
    explicit Handle(DWORD value) : m_value(value) {}

    // A new handle for slot index: the tag's counter advances first, and the handle takes its new value.
    static Handle Make(DWORD index)
    {
        return Handle(Tag::NextSerial() << kSerialShift | (index & kIndexMask));
    }

    DWORD GetValue() const { return m_value; }
    DWORD GetIndex() const { return m_value & kIndexMask; }
    DWORD GetSerial() const { return m_value >> kSerialShift; }
    bool IsNull() const { return m_value == 0; }
    explicit operator bool() const { return m_value != 0; }

    // Ordered by the 32-bit value, as the maps keyed by handles expect.
    friend auto operator<=>(const Handle&, const Handle&) = default;

private:
    DWORD m_value = 0;
};

static_assert(sizeof(Handle<tagModel>) == 4, "a handle is one 32-bit value");
