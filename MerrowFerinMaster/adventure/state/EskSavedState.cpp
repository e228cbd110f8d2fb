/*
 * Encodes and decodes the two saved adventure blobs as little-endian fields with explicit zero
 * padding, written through CFieldWriter and read through the local Reader. The script state has a
 * fixed header followed by one entry per call frame, so its size depends on the call depth. The
 * screen state has a fixed size and ends with the backlog screen image. Each reader checks the
 * size, reads the fields in the writer's order, checks each value against its allowed range and
 * refuses the whole blob through Refuse. The output is written only after every check has passed.
 * The CMem overloads move the encoded bytes into a blob, or hand a blob's pointer and size to the
 * readers.
 */
#include "adventure/state/EskSavedState.h"

#include "frame/state/FieldWriter.h"

#include "OrnBase/CLog.h"
#include "OrnBase/CMem.h"

#include <cstring>
#include <memory>
#include <utility>

namespace {

// The 13 large-font bytes are followed by 3 pad bytes.
constexpr uint32_t kLargeFontBytes = 13;
constexpr uint32_t kImageSize = 51628;
constexpr uint32_t kImageOffset = 9496;
// The screen image fills the state's last kImageSize bytes, so any layout change that breaks that
// fails to compile.
static_assert(kImageOffset + kImageSize == ESK_SCREEN_STATE_SIZE);

// Little-endian fields out of bytes whose size was checked before.
class Reader
{
public:
    explicit Reader(const uint8_t* p) : m_p(p) {}

    // No bounds are checked here, so each read relies on the size test made before the Reader was
    // created.
    void Bytes(void* out, size_t size)
    {
        std::memcpy(out, m_p, size);
        m_p += size;
    }
    void Skip(size_t size) { m_p += size; }
    // false when the field holds no NUL.
    bool Text(char* out, size_t field)
    {
        // The whole field is copied even when it has no terminator, so the position advances by
        // the field's width either way.
        const bool terminated = std::memchr(m_p, 0, field) != nullptr;
        Bytes(out, field);
        return terminated;
    }
    uint8_t U8() { return *m_p++; }
    uint16_t U16()
    {
        // The low byte is read in its own statement so the two bytes are taken in order; in one
        // expression the order of the two U8 calls would be unspecified.
        const uint16_t lo = U8();
        return static_cast<uint16_t>(lo | U8() << 8);
    }
    uint32_t U32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t{U8()} << (8 * i);
        return v;
    }
    // The bits are taken as they are: bytes FF FF FF FF read as -1.
    int32_t I32() { return static_cast<int32_t>(U32()); }

    const uint8_t* Position() const { return m_p; }

private:
    const uint8_t* m_p;
};

LONG Refuse(const char* what, long long value)
{
    // The refused value goes into the log, and the caller gets ESK_ERR_SAVED_STATE.
    LogFailure("EskSavedState", "saved adventure state refused: %s (%lld)", what, value);
    return ESK_ERR_SAVED_STATE;
}

// Saves come from outside: a scenario name is a file of the scenario folder (or a member of a pack there),
// never a path that climbs out of it or names another folder.
bool IsScenarioName(const char* name)
{
    // Any slash, backslash or colon is refused, and so is any "..", even inside a name such as
    // "a..b". An empty name passes.
    return std::strpbrk(name, "/\\:") == nullptr && std::strstr(name, "..") == nullptr;
}

bool IsFlag(int32_t v)
{
    return v == 0 || v == 1;
}

bool IsTextState(int32_t v)
{
    return v == ESK_TEXT_FRESH || v == ESK_TEXT_READING || v == ESK_TEXT_PAGE_SHOWN ||
           v == ESK_TEXT_SELECTION_SHOWN;
}

// The sub-states of the saved modes: talk 1-4, selection 1-2, item window 1-4.
bool IsSubState(int32_t mode, int32_t sub)
{
    // The mode is checked before this call; every mode other than selection allows sub-states 1 to
    // 4.
    const int32_t last = mode == ESK_SAVED_MODE_SELECTION ? 2 : 4;
    return sub >= 1 && sub <= last;
}

void WriteImage(CFieldWriter& w, const AdvScreenImage& image)
{
    w.U8(image.bWrapped);
    // Three zero bytes pad after the flag so the ints that follow stay 4-aligned; ReadImage skips
    // them.
    w.Zero(3);
    w.I32(image.nWrite);
    w.I32(image.nView);
    for (const AdvBacklogLine& line : image.line)
    {
        w.I32(line.nReserved);
        w.Text(line.szText, sizeof line.szText);
    }
    w.Bytes(image.abLargeFont, kLargeFontBytes);
    w.Zero(3);
}

LONG ReadImage(Reader& r, AdvScreenImage* image)
{
    image->bWrapped = r.U8();
    r.Skip(3);
    image->nWrite = r.I32();
    image->nView = r.I32();
    // All three fields are read before the checks, since the checks only look at values already
    // taken.
    if (!IsFlag(image->bWrapped))
        return Refuse("backlog wrapped flag", image->bWrapped);
    // The unsigned cast turns negatives into huge numbers, so one comparison refuses both ends: -1
    // becomes 4294967295.
    if (static_cast<uint32_t>(image->nWrite) >= ESK_SAVED_BACKLOG_ENTRIES)
        return Refuse("backlog write index", image->nWrite);
    if (static_cast<uint32_t>(image->nView) >= ESK_SAVED_BACKLOG_ENTRIES)
        return Refuse("backlog view index", image->nView);
    for (int i = 0; i < ESK_SAVED_BACKLOG_ENTRIES; ++i)
    {
        AdvBacklogLine& line = image->line[i];
        line.nReserved = r.I32();
        if (!r.Text(line.szText, sizeof line.szText))
            return Refuse("backlog entry without its end", i);
    }
    r.Bytes(image->abLargeFont, kLargeFontBytes);
    r.Skip(3);
    // The reserved areas are not in the blob and are cleared on each load.
    std::memset(image->abReserved0, 0, sizeof image->abReserved0);
    std::memset(image->abReserved1, 0, sizeof image->abReserved1);
    return 0;
}

} // namespace

std::vector<uint8_t> EncodeEskScriptState(const tagEskScriptState& state)
{
    const size_t depth = state.frames.size();
    // Too deep a call stack gives an empty vector, which IntoBlob turns into FALSE.
    if (depth > static_cast<size_t>(ESK_SAVED_MAX_DEPTH))
        return {};
    // The size depends on the depth, which is why the reader checks the exact size only after
    // reading the depth.
    std::vector<uint8_t> bytes(EskScriptStateSize(depth));
    CFieldWriter w(bytes.data());
    w.I32(state.nBgm);
    for (const tagEskSeSlot& slot : state.se)
    {
        w.U16(slot.wIndex);
        w.U8(slot.byLevel);
        w.U8(0);
        w.I32(slot.nLoop);
        w.I32(slot.nActive);
    }
    w.Text(state.szFile, sizeof state.szFile);
    w.U32(state.dwPos);
    w.I32(state.nNumberForm);
    w.I32(state.nWindowKind);
    // Only the low byte is saved: 0x1FF and -1 are both written as 255, and the reader refuses
    // anything above 255.
    w.I32(state.nSpeaker & 0xFF);
    w.I32(state.nTextState);
    // The depth comes before the volume, the order that ReadEskScriptState reads them in.
    w.I32(static_cast<int32_t>(depth));
    w.I32(state.lBgmVolume);
    for (const tagEskSavedFrame& frame : state.frames)
    {
        w.Text(frame.szFile, sizeof frame.szFile);
        w.U32(frame.dwPos);
    }
    return bytes;
}

std::vector<uint8_t> EncodeEskScreenState(const tagEskScreenState& state)
{
    std::vector<uint8_t> bytes(ESK_SCREEN_STATE_SIZE);
    CFieldWriter w(bytes.data());
    w.I32(state.nMode);
    w.I32(state.nSubState);
    w.I32(state.nChoiceCount);
    for (const auto& choice : state.szChoice)
        w.Text(choice, sizeof choice);
    // One pad byte follows the choices, and the reader skips it.
    w.Zero(1);
    for (int32_t arg : state.anArg)
        w.I32(arg);
    w.Text(state.szVoice, sizeof state.szVoice);
    w.Text(state.szSpeaker, sizeof state.szSpeaker);
    w.Zero(2);
    for (const tagEskPageLine& line : state.line)
    {
        w.I32(line.changed);
        w.Text(line.text, sizeof line.text);
    }
    w.I32(state.nWindowKind);
    w.I32(state.nUiShown);
    w.U8(state.bContent);
    w.U8(state.byFont);
    w.Zero(2);
    w.I32(state.nMiniFace);
    w.I32(state.nBackground);
    w.I32(state.nBackgroundX);
    w.I32(state.nBackgroundY);
    w.U8(state.bBackgroundShown);
    w.Zero(3);
    for (int32_t face : state.anFace)
        w.I32(face);
    w.U8(state.bShake);
    w.Zero(3);
    w.I32(state.nShakeX);
    w.I32(state.nShakeY);
    w.I32(state.nShakePeriod);
    w.U8(state.bRatWait);
    w.Zero(3);
    w.I32(state.nMenuMode);
    // Four zero bytes follow the menu mode.
    w.Zero(4);
    for (int32_t entry : state.anRatEntry)
        w.I32(entry);
    for (int32_t target : state.anRatTarget)
        w.I32(target);
    w.Bytes(state.abRatCount, sizeof state.abRatCount);
    // The image is written last, starting at kImageOffset.
    WriteImage(w, state.image);
    return bytes;
}

namespace {

BOOL IntoBlob(const std::vector<uint8_t>& bytes, CMem* blob)
{
    // An empty encoding leaves blob untouched and reports failure.
    if (bytes.empty())
        return FALSE;
    CMem made;
    void* p = made.Alloc(static_cast<unsigned int>(bytes.size()));
    if (!p)
        return FALSE;
    std::memcpy(p, bytes.data(), bytes.size());
    *blob = made;
    return TRUE;
}

} // namespace

BOOL WriteEskScriptState(const tagEskScriptState& state, CMem* blob)
{
    return IntoBlob(EncodeEskScriptState(state), blob);
}

BOOL WriteEskScreenState(const tagEskScreenState& state, CMem* blob)
{
    return IntoBlob(EncodeEskScreenState(state), blob);
}

LONG ReadEskScriptState(const void* data, size_t size, tagEskScriptState* out)
{
    // Only the header is known to be present here; the frame bytes are checked once the depth has
    // been read.
    if (!data || size < ESK_SCRIPT_STATE_HEADER)
        return Refuse("script state shorter than its header", static_cast<long long>(size));
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    tagEskScriptState state;
    Reader r(bytes);
    state.nBgm = r.I32();
    for (tagEskSeSlot& slot : state.se)
    {
        slot.wIndex = r.U16();
        slot.byLevel = r.U8();
        // The pad byte is skipped and byZero is set to 0, whatever the blob held.
        slot.byZero = 0;
        r.Skip(1);
        slot.nLoop = r.I32();
        slot.nActive = r.I32();
        if (!IsFlag(slot.nActive))
            return Refuse("SE slot active flag", slot.nActive);
    }
    if (!r.Text(state.szFile, sizeof state.szFile))
        return Refuse("scenario file name without its end", 0);
    // The name is checked only after its terminator has been found, so strpbrk and strstr stay
    // inside the field.
    if (!IsScenarioName(state.szFile))
        return Refuse("scenario file name outside the scenario folder", 0);
    state.dwPos = r.U32();
    state.nNumberForm = r.I32();
    state.nWindowKind = r.I32();
    state.nSpeaker = r.I32();
    state.nTextState = r.I32();
    const int32_t depth = r.I32();
    state.lBgmVolume = r.I32();
    if (!IsFlag(state.nWindowKind))
        return Refuse("window kind", state.nWindowKind);
    // The unsigned cast refuses negative speakers too.
    if (static_cast<uint32_t>(state.nSpeaker) > 255)
        return Refuse("speaker number", state.nSpeaker);
    if (!IsTextState(state.nTextState))
        return Refuse("text state", state.nTextState);
    if (state.lBgmVolume < 0 || state.lBgmVolume > SETTING_VOLUME_MAX)
        return Refuse("BGM attenuation", state.lBgmVolume);
    if (depth < 0 || depth > ESK_SAVED_MAX_DEPTH)
        return Refuse("call depth", depth);
    // The exact size is required before any frame is read, so the frame reads stay in bounds and
    // trailing bytes are refused.
    if (size != EskScriptStateSize(static_cast<size_t>(depth)))
        return Refuse("script state size does not match its call depth", static_cast<long long>(size));
    state.frames.resize(static_cast<size_t>(depth));
    for (int32_t i = 0; i < depth; ++i)
    {
        tagEskSavedFrame& frame = state.frames[static_cast<size_t>(i)];
        if (!r.Text(frame.szFile, sizeof frame.szFile))
            return Refuse("call frame file name without its end", i);
        if (!IsScenarioName(frame.szFile))
            return Refuse("call frame file name outside the scenario folder", i);
        frame.dwPos = r.U32();
    }
    *out = std::move(state);
    return 0;
}

LONG ReadEskScreenState(const void* data, size_t size, tagEskScreenState* out)
{
    // Every field after this point is read without further length checks, so the size must match
    // exactly.
    if (!data || size != ESK_SCREEN_STATE_SIZE)
        return Refuse("screen state size", static_cast<long long>(size));
    // The image alone is 50 KB: built on the heap, handed over whole once it fits.
    auto state = std::make_unique<tagEskScreenState>();
    tagEskScreenState& s = *state;
    Reader r(static_cast<const uint8_t*>(data));
    s.nMode = r.I32();
    s.nSubState = r.I32();
    s.nChoiceCount = r.I32();
    // The mode is checked first because IsSubState picks its limit by mode.
    if (s.nMode < ESK_SAVED_MODE_TALK || s.nMode > ESK_SAVED_MODE_ITEM)
        return Refuse("screen mode", s.nMode);
    if (!IsSubState(s.nMode, s.nSubState))
        return Refuse("screen sub-state", s.nSubState);
    // All ESK_CHOICES texts are still read whatever the count, since the layout is fixed.
    if (static_cast<uint32_t>(s.nChoiceCount) > ESK_CHOICES)
        return Refuse("choice count", s.nChoiceCount);
    for (int i = 0; i < ESK_CHOICES; ++i)
    {
        if (!r.Text(s.szChoice[i], sizeof s.szChoice[i]))
            return Refuse("choice without its end", i);
    }
    r.Skip(1);
    for (int32_t& arg : s.anArg)
        arg = r.I32();
    if (!r.Text(s.szVoice, sizeof s.szVoice))
        return Refuse("voice name without its end", 0);
    if (!r.Text(s.szSpeaker, sizeof s.szSpeaker))
        return Refuse("speaker name without its end", 0);
    r.Skip(2);
    for (int i = 0; i < ESK_PAGE_LINES; ++i)
    {
        s.line[i].changed = r.I32();
        if (!r.Text(s.line[i].text, sizeof s.line[i].text))
            return Refuse("page line without its end", i);
    }
    s.nWindowKind = r.I32();
    s.nUiShown = r.I32();
    s.bContent = r.U8();
    s.byFont = r.U8();
    r.Skip(2);
    if (!IsFlag(s.nWindowKind))
        return Refuse("window kind", s.nWindowKind);
    if (!IsFlag(s.nUiShown) || !IsFlag(s.bContent) || !IsFlag(s.byFont))
        return Refuse("window flags", s.nUiShown << 16 | s.bContent << 8 | s.byFont);
    s.nMiniFace = r.I32();
    s.nBackground = r.I32();
    s.nBackgroundX = r.I32();
    s.nBackgroundY = r.I32();
    s.bBackgroundShown = r.U8();
    r.Skip(3);
    for (int32_t& face : s.anFace)
        face = r.I32();
    s.bShake = r.U8();
    r.Skip(3);
    s.nShakeX = r.I32();
    s.nShakeY = r.I32();
    s.nShakePeriod = r.I32();
    s.bRatWait = r.U8();
    r.Skip(3);
    s.nMenuMode = r.I32();
    r.Skip(4);
    if (!IsFlag(s.bBackgroundShown) || !IsFlag(s.bShake) || !IsFlag(s.bRatWait))
        return Refuse("scene flags", s.bBackgroundShown << 16 | s.bShake << 8 | s.bRatWait);
    // The shake divides by its amplitudes (taken unsigned, as the command takes them) and arms a timer of
    // its period.
    if (s.bShake &&
        (static_cast<uint32_t>(s.nShakeX) < 2 || static_cast<uint32_t>(s.nShakeY) < 2 || s.nShakePeriod < 50))
        return Refuse("shake", s.nShakePeriod);
    // The saved mode from before the menu must equal the screen mode.
    if (s.nMenuMode != s.nMode)
        return Refuse("mode before the menu", s.nMenuMode);
    for (int32_t& entry : s.anRatEntry)
    {
        entry = r.I32();
        if (entry < 0)
            return Refuse("RAT entry", entry);
    }
    for (int32_t& target : s.anRatTarget)
    {
        target = r.I32();
        // A target must be 0, 1 or 3.
        if (target != 0 && target != 1 && target != 3)
            return Refuse("RAT target", target);
    }
    for (uint8_t& count : s.abRatCount)
    {
        count = r.U8();
        if (count > 3)
            return Refuse("RAT notification count", count);
    }
    // A nonzero result from ReadImage is its refusal, passed up unchanged.
    if (LONG result = ReadImage(r, &s.image))
        return result;
    *out = s;
    return 0;
}

LONG ReadEskScriptState(const CMem& blob, tagEskScriptState* out)
{
    return ReadEskScriptState(blob.GetPtr(), blob.GetSize(), out);
}

LONG ReadEskScreenState(const CMem& blob, tagEskScreenState* out)
{
    return ReadEskScreenState(blob.GetPtr(), blob.GetSize(), out);
}

void EmptyEskSavedState(ProgressRecord* record)
{
    // Frees every blob of the record, the script and screen state included.
    for (CMem& blob : record->cBlob)
        blob.Free();
}
