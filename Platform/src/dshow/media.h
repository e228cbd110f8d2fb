// The decoding side of the filter graph, over FFmpeg: the source's bytes, what a stream holds, and a
// playback session that decodes, times, draws and plays one movie. Nothing here names a COM interface.
#pragma once

#include "platform/dshow.h"
#include "platform/types.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::dshow {

// A file read at offsets, through the caller's byte filter. Any thread.
class SourceReader
{
public:
    // Opens the file for reading (the name in code page 932); null with *result set when it cannot.
    static std::shared_ptr<SourceReader> Open(const std::string& name, HRESULT* result);
    ~SourceReader();
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

    void SetByteFilter(LPSOURCEBYTEFILTER filter, LPVOID context);
    int64_t Size() const { return m_size; }
    // Bytes read (0 at the end), or -1 on a read error.
    long ReadAt(int64_t offset, uint8_t* out, long count);
    const std::string& Name() const { return m_name; }

private:
    SourceReader() = default;

    std::mutex m_lock;
    HANDLE m_file = nullptr;
    int64_t m_size = 0;
    std::string m_name;
    LPSOURCEBYTEFILTER m_filter = nullptr;
    LPVOID m_context = nullptr;
};

struct StreamInfo
{
    int index = -1;
    bool video = false;
    bool mpeg1 = false; // MPEG-1 video, or MPEG audio layer 1 or 2
    bool decodable = false;
};

struct MediaInfo
{
    bool mpegSystem = false;
    std::vector<StreamInfo> streams;
    double fps = 0.0;      // of the first video stream; 0 without one
    double duration = 0.0; // seconds
};

// What the splitter finds in the source: S_OK with the streams, or the reason it cannot split it.
HRESULT ProbeMedia(const std::shared_ptr<SourceReader>& reader, MediaInfo* info);

// The video window as the graph's owner sets it; shared with the session that draws into it.
struct VideoWindowState
{
    std::mutex lock;
    HWND owner = nullptr;
    RECT rect{};
    bool visible = true;
};

// Event codes the session raises, with their first parameter.
using EventSink = std::function<void(LONG code, LONG_PTR param1)>;

struct PlaybackConfig
{
    std::shared_ptr<SourceReader> reader;
    int videoStream = -1; // -1: not rendered
    int audioStream = -1;
    double start = 0.0; // seconds of the movie
    double stop = 0.0;  // seconds; at or beyond the duration: to the end
    std::shared_ptr<VideoWindowState> window;
    LONG volume = 0;
    LONG balance = 0;
    EventSink sink;
};

class PlaybackImpl;

// One run of the graph from a stopped state: created paused (decoding ahead, the first frame shown), then
// run and paused at will, and destroyed at the stop.
class Playback
{
public:
    static std::unique_ptr<Playback> Create(const PlaybackConfig& config, HRESULT* result);
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    void SetRunning(bool running);
    // Seconds of the movie reached.
    double Position() const;
    void SetVolume(LONG volume);
    void SetBalance(LONG balance);
    // Once the movie has ended (EC_COMPLETE raised).
    bool Completed() const;

private:
    explicit Playback(std::unique_ptr<PlaybackImpl> impl);
    std::unique_ptr<PlaybackImpl> m_impl;
};

// ---- present.cpp: drawing into windows, on the window's thread

// Draws the frame (top row first, 0xAARRGGBB) into the rectangle of the window's client area and shows it;
// false (logged once per window) when the window cannot be drawn into.
bool DrawMovieFrame(HWND window, const RECT& rect, const uint32_t* pixels, int width, int height);
// The window thread forgets the drawing context it made for the window.
void ReleaseMovieSurface(HWND window);

} // namespace platform::dshow
