// Movies decoded by FFmpeg: the source's bytes through a custom I/O context, probing, and the playback
// session (a decoding thread, a clock thread that feeds the sound and ends the movie, and the window
// thread's drawing of due frames).
#include "dshow/media.h"

#include "av/library.h"
#include "kernel/clock.h"
#include "kernel/log.h"
#include "kernel/wait_work.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/window.h"
#include "sound/buffer.h"
#include "sound/device.h"
#include "window/window_system.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace platform::dshow {

using av::Av;

namespace {

// Size of the read buffer handed to avio_alloc_context. The destructor frees it through
// m_io->buffer rather than through the pointer allocated in Open.
constexpr int kIoBufferBytes = 32768;
// Decoded pictures waiting to be drawn. PushVideo blocks the decoder at this count until
// TakeDueFrameLocked pops one. Each frame holds width*height*4 bytes, so at 640x480 eight frames
// come to about 9.8 MB.
constexpr size_t kMaxQueuedFrames = 8;
// 10'000'000 ns is 10 ms. It is also the retry delay NextPresentNs gives when no frame is queued
// yet.
constexpr int64_t kTickNs = 10'000'000;      // the clock thread's period
// The ring is counted in frames: at 44100 Hz it is 44100 frames, which is 176400 bytes of 16-bit
// stereo.
constexpr double kAudioRingSeconds = 1.0;    // the sound buffer the movie streams into
// PushAudio waits while the queue holds this much. At 44100 Hz that is 88200 frames, or 176400
// int16 samples.
constexpr double kAudioQueueSeconds = 2.0;   // decoded sound waiting for the buffer
// At 44100 Hz the margin is 2205 frames, kept free between the written end and the play cursor.
constexpr double kAudioMarginSeconds = 0.05; // never written just ahead of the play cursor

// Runs its body once per process however many containers are opened, because the log level is
// global to the libraries.
void QuietLibraries()
{
    static std::once_flag once;
    // Probing a file that is not (or not yet) in its readable form fills stderr otherwise; failures are
    // reported by the layer's own lines.
    std::call_once(once, [] { Av().av_log_set_level(AV_LOG_FATAL); });
}

// ---------------------------------------------------------------------------------------------------------
// FFmpeg over a SourceReader

struct IoState
{
    // The reader whose bytes FFmpeg pulls. ReadPacket and SeekPacket reach it through the opaque
    // pointer given to avio_alloc_context.
    std::shared_ptr<SourceReader> reader;
    // Byte offset where the next ReadPacket starts. Reads advance it; seeks set it.
    int64_t position = 0;
};

// Maps the reader's result onto FFmpeg's conventions: negative becomes an I/O error, zero becomes
// end of file, and a positive count advances the position. Short reads are passed through as they
// are.
int ReadPacket(void* opaque, uint8_t* buffer, int size)
{
    auto* io = static_cast<IoState*>(opaque);
    const long got = io->reader->ReadAt(io->position, buffer, size);
    if (got < 0)
        return AVERROR(EIO);
    if (got == 0)
        return AVERROR_EOF;
    io->position += got;
    return static_cast<int>(got);
}

// The AVSEEK_FORCE bit is masked off so a forced seek is handled like a plain one. AVSEEK_SIZE
// only reports the size and leaves the position alone. For example, at position 100 a SEEK_CUR of
// -200 gives -100, which is refused and leaves the position unchanged. An offset past the end is
// accepted, and the next read then reports end of file.
int64_t SeekPacket(void* opaque, int64_t offset, int whence)
{
    auto* io = static_cast<IoState*>(opaque);
    const int64_t size = io->reader->Size();
    switch (whence & ~AVSEEK_FORCE)
    {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += io->position;
        break;
    case SEEK_END:
        offset += size;
        break;
    default:
        return -1;
    }
    if (offset < 0)
        return -1;
    io->position = offset;
    return offset;
}

// An opened container on a source; closes everything it made.
class Container
{
public:
    // Closes the input before freeing the I/O context it points at. With AVFMT_FLAG_CUSTOM_IO set,
    // avformat_close_input leaves pb alone, so the context and its buffer are freed here.
    ~Container()
    {
        if (m_format)
            Av().avformat_close_input(&m_format);
        if (m_io)
        {
            Av().av_freep(&m_io->buffer);
            Av().avio_context_free(&m_io);
        }
    }

    // Any step may fail midway. Whatever was made so far stays in the members and is freed by the
    // destructor. The reader is stored before the I/O context is made, because the callbacks read
    // it through m_state.
    HRESULT Open(const std::shared_ptr<SourceReader>& reader)
    {
        if (!av::Load())
            return VFW_E_UNSUPPORTED_STREAM;
        QuietLibraries();
        m_state.reader = reader;
        auto* buffer = static_cast<uint8_t*>(Av().av_malloc(kIoBufferBytes));
        if (!buffer)
            return E_OUTOFMEMORY;
        // The write flag is 0 and no write callback is given, so the context only reads and seeks.
        m_io =
            Av().avio_alloc_context(buffer, kIoBufferBytes, 0, &m_state, &ReadPacket, nullptr, &SeekPacket);
        if (!m_io)
        {
            Av().av_free(buffer);
            return E_OUTOFMEMORY;
        }
        m_format = Av().avformat_alloc_context();
        if (!m_format)
            return E_OUTOFMEMORY;
        // The custom I/O flag makes avformat_open_input use pb and keeps avformat_close_input from
        // freeing m_io.
        m_format->pb = m_io;
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // No URL is given, because all input comes from the custom context.
        if (Av().avformat_open_input(&m_format, nullptr, nullptr, nullptr) < 0)
        {
            m_format = nullptr; // freed by the failed open
            return VFW_E_INVALID_FILE_FORMAT;
        }
        // On this failure m_format stays set, and the destructor closes it.
        if (Av().avformat_find_stream_info(m_format, nullptr) < 0)
            return VFW_E_INVALID_FILE_FORMAT;
        return S_OK;
    }

    AVFormatContext* Format() const { return m_format; }
    // Seconds the container's clock shows at the start of the movie.
    double StartTime() const
    {
        // start_time is in AV_TIME_BASE units (microseconds). For example, 500000 becomes 0.5 s,
        // and an unknown start counts as 0.
        return m_format->start_time == AV_NOPTS_VALUE ? 0.0 : double(m_format->start_time) / AV_TIME_BASE;
    }

private:
    IoState m_state;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
};

bool IsMpeg1(const AVCodecParameters* p)
{
    return p->codec_id == AV_CODEC_ID_MPEG1VIDEO || p->codec_id == AV_CODEC_ID_MP1 ||
           p->codec_id == AV_CODEC_ID_MP2;
}

// Prefers the average rate and falls back to r_frame_rate. Returns 0 when neither is a positive
// fraction. For example, 30000/1001 gives about 29.97.
double FrameRateOf(const AVStream* stream)
{
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream->r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
}

// Returns an opened context that the caller frees with avcodec_free_context, or null on any
// failure. pkt_timebase is set before opening so the decoder knows the units of packet timestamps.
AVCodecContext* OpenDecoder(const AVStream* stream)
{
    const AVCodec* codec = Av().avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    AVCodecContext* context = Av().avcodec_alloc_context3(codec);
    if (!context)
        return nullptr;
    context->pkt_timebase = stream->time_base;
    if (Av().avcodec_parameters_to_context(context, stream->codecpar) < 0 ||
        Av().avcodec_open2(context, codec, nullptr) < 0)
    {
        Av().avcodec_free_context(&context);
        return nullptr;
    }
    return context;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// SourceReader

std::shared_ptr<SourceReader> SourceReader::Open(const std::string& name, HRESULT* result)
{
    HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        const DWORD error = GetLastError();
        *result = HRESULT(0x80070000u | (error & 0xFFFF));
        return nullptr;
    }
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    std::shared_ptr<SourceReader> reader(new SourceReader);
    reader->m_file = file;
    // Joins the two 32-bit halves into the 64-bit size. ReadAt clamps every read against this
    // size.
    reader->m_size = (int64_t(high) << 32) | low;
    reader->m_name = name;
    *result = S_OK;
    return reader;
}

SourceReader::~SourceReader()
{
    // m_file is only ever set after CreateFileA succeeded.
    if (m_file)
        CloseHandle(m_file);
}

void SourceReader::SetByteFilter(LPSOURCEBYTEFILTER filter, LPVOID context)
{
    // Taken under the same lock as ReadAt, so a read never sees a new filter paired with an old
    // context.
    std::lock_guard<std::mutex> guard(m_lock);
    m_filter = filter;
    m_context = context;
}

long SourceReader::ReadAt(int64_t offset, uint8_t* out, long count)
{
    // The seek and the read share the handle's single file pointer, so both must run under one
    // lock to stay paired.
    std::lock_guard<std::mutex> guard(m_lock);
    if (offset < 0 || count < 0)
        return -1;
    if (offset >= m_size || count == 0)
        return 0;
    // Clamps the request to the bytes left. For example, with a size of 100, offset 90 and count
    // 32 become a 10-byte read.
    count = long(std::min<int64_t>(count, m_size - offset));
    LONG high = LONG(offset >> 32);
    // INVALID_SET_FILE_POINTER can also be a valid low half of the position, so only a nonzero
    // GetLastError marks the seek as failed.
    if (SetFilePointer(m_file, LONG(uint32_t(offset)), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != 0)
        return -1;
    DWORD got = 0;
    if (!ReadFile(m_file, out, DWORD(count), &got, nullptr))
        return -1;
    // The filter sees the bytes just read together with their file offset, before FFmpeg gets
    // them.
    if (m_filter && got > 0)
        m_filter(m_context, offset, out, LONG(got));
    return long(got);
}

// ---------------------------------------------------------------------------------------------------------
// Probing

HRESULT ProbeMedia(const std::shared_ptr<SourceReader>& reader, MediaInfo* info)
{
    *info = MediaInfo{};
    // The first four bytes must be the pack header's start code for mpegSystem to be set. A read
    // shorter than 4 bytes leaves it false.
    uint8_t head[4] = {};
    info->mpegSystem =
        reader->ReadAt(0, head, 4) == 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0xBA;
    // The container is local to this function and closes on return. info keeps only values copied
    // out of it.
    Container container;
    HRESULT hr = container.Open(reader);
    if (FAILED(hr))
    {
        LogError("movie \"%s\": not a stream the splitter can read", reader->Name().c_str());
        return hr;
    }
    AVFormatContext* format = container.Format();
    // A program stream begins with a pack header; one found only further in is a file still in another
    // form, which the demuxer would otherwise play with its start spoilt.
    if (!info->mpegSystem && std::strcmp(format->iformat->name, "mpeg") == 0)
    {
        LogError("movie \"%s\": an MPEG system stream that does not begin with a pack header",
                 reader->Name().c_str());
        return VFW_E_INVALID_FILE_FORMAT;
    }
    // Only video and audio streams are listed. s.index keeps the container's own numbering, which
    // Start's streamAt indexes with.
    for (unsigned i = 0; i < format->nb_streams; ++i)
    {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* p = stream->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_VIDEO && p->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        StreamInfo s;
        s.index = int(i);
        s.video = p->codec_type == AVMEDIA_TYPE_VIDEO;
        s.mpeg1 = IsMpeg1(p);
        // A stream counts as decodable only if a decoder exists and it has a nonzero picture size
        // (video) or sample rate (audio).
        s.decodable = Av().avcodec_find_decoder(p->codec_id) != nullptr &&
                      (s.video ? p->width > 0 && p->height > 0 : p->sample_rate > 0);
        // The rate comes from the first video stream that reports one. If an earlier video
        // stream's rate was 0, a later one gets a try.
        if (s.video && info->fps == 0.0)
            info->fps = FrameRateOf(stream);
        info->streams.push_back(s);
    }
    if (info->streams.empty())
    {
        LogError("movie \"%s\": no video or audio stream", reader->Name().c_str());
        return VFW_E_UNSUPPORTED_STREAM;
    }
    // duration is in microseconds. An unknown or zero duration leaves the default from
    // MediaInfo{}.
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        info->duration = double(format->duration) / AV_TIME_BASE;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------------------
// Playback

namespace {

// A decoded picture that has already been scaled. ptsNs is measured from the start position and
// clamped at 0, and pixels holds width*height packed BGRA values.
struct VideoFrame
{
    // ptsNs is compared directly with MovieClock::StreamNs.
    int64_t ptsNs = 0; // stream time
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// The movie's clock: stream time 0 is the start position; it runs while the graph runs.
class MovieClock
{
public:
    // Under the session's lock.
    int64_t StreamNs(int64_t now) const { return m_running ? now - m_baseNs : m_pausedNs; }
    // Turns a frame's stream time into a clock deadline. While paused there is no deadline,
    // because stream time does not advance.
    int64_t ClockNsOf(int64_t streamNs) const { return m_running ? m_baseNs + streamNs : clock::kNoDeadline; }
    bool Running() const { return m_running; }
    // Pausing freezes the stream time, and running again moves the base so the stream time resumes
    // from where it stopped. For example, paused at 3 s and resumed at a clock of 10 s gives a
    // base of 7 s, so a clock of 12 s reads 5 s. Repeated calls with the same state change
    // nothing.
    void SetRunning(bool running, int64_t now)
    {
        if (running == m_running)
            return;
        if (running)
            m_baseNs = now - m_pausedNs;
        else
            m_pausedNs = now - m_baseNs;
        m_running = running;
    }

private:
    // The clock starts paused, at stream time 0.
    bool m_running = false;
    int64_t m_baseNs = 0;
    int64_t m_pausedNs = 0;
};

class VideoPresenter;

} // namespace

// The state the threads share lives here, under m_lock.
class PlaybackImpl
{
public:
    explicit PlaybackImpl(const PlaybackConfig& config) : m_config(config) {}
    ~PlaybackImpl() { Shutdown(); }

    HRESULT Start();
    void Shutdown();
    void SetRunning(bool running);
    double Position() const;
    void SetVolume(LONG volume);
    void SetBalance(LONG balance);
    bool Completed() const { return m_completed.load(); }

    // The presenter, on the window thread.
    int64_t NextPresentNs();
    void Present();

private:
    void DecodeThread();
    void ClockThread();
    bool DecodeVideo(AVFrame* frame);
    bool DecodeAudio(AVFrame* frame);
    bool PushVideo(VideoFrame&& frame);
    bool PushAudio(const int16_t* samples, size_t frames);
    void EndOfVideo();
    void EndOfAudio();
    // Takes the frames due, keeping the newest; false when none.
    bool TakeDueFrameLocked(int64_t now, VideoFrame* out);
    bool OpenAudioOutput();
    void FeedAudio();
    void CheckCompletion();
    void Raise(LONG code, LONG_PTR param);
    // Under m_lock: the clock thread should look at the state now, not only when time moves on (which
    // the virtual clock may not do).
    void KickLocked()
    {
        m_kick = true;
        m_clockCv.notify_all();
    }

    const PlaybackConfig m_config;
    Container m_container;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    SwsContext* m_scaler = nullptr;
    SwrContext* m_resampler = nullptr;
    double m_mediaStart = 0.0; // the container's clock at the movie's start
    // Duration of one frame, 0.04 s (25 fps) unless Start finds the stream's rate. It fills in
    // missing timestamps and sets the video end time.
    double m_frameSeconds = 0.04;

    mutable std::mutex m_lock;
    std::condition_variable m_space;   // the decoder may go on
    std::condition_variable m_clockCv; // the clock thread's waits
    // Set once by Shutdown. Every wait and loop in the three threads checks it.
    bool m_stop = false;
    bool m_kick = false; // the clock thread looks again before its tick: its state changed
    MovieClock m_clock;
    std::deque<VideoFrame> m_frames;
    bool m_videoEnded = false; // the decoder's last frame is queued
    // The stream time at which video counts as finished: the last frame plus one frame duration.
    int64_t m_videoEndNs = 0;
    // INT64_MIN means no frame has been queued yet.
    int64_t m_lastVideoNs = INT64_MIN;
    std::deque<int16_t> m_samples; // stereo, at the output rate
    bool m_audioEnded = false;
    // Counts every frame put in the queue, silence included. CheckCompletion turns it into the
    // sound's end time.
    uint64_t m_audioFramesPushed = 0;
    // Set once Present finds the owner window destroyed. Drawing stops and due frames are then
    // dropped by CheckCompletion.
    bool m_windowGone = false;
    // Atomic so Completed and Position can be read without taking m_lock.
    std::atomic<bool> m_completed{false};
    // Stream time of the newest frame presented, or the end time once complete.
    std::atomic<int64_t> m_positionNs{0};

    // Sound output, clock thread only (volume and balance also under m_lock).
    std::shared_ptr<sound::Device> m_device;
    // True only when OpenAudioOutput opened the device itself. A shared device is released but not
    // closed at shutdown.
    bool m_ownDevice = false;
    sound::SoundBuffer* m_buffer = nullptr;
    // Output rate in Hz. It is read from the device when one exists; otherwise 44100 also paces
    // the silent dropping of sound.
    uint32_t m_rate = 44100;
    uint32_t m_ringFrames = 0;
    // m_written and m_played are running totals of frames since the movie began, not ring offsets.
    // m_lastCursor is the last play position within the ring, in frames.
    uint64_t m_written = 0;
    uint64_t m_played = 0;
    uint32_t m_lastCursor = 0;
    bool m_bufferPlaying = false;
    LONG m_volume = 0;
    LONG m_balance = 0;

    // Registered on the owner window's thread. Shutdown detaches it before the session is torn
    // down.
    std::shared_ptr<VideoPresenter> m_presenter;
    std::thread m_decoder;
    std::thread m_ticker;
};

namespace {

// Draws the session's due frames on the owner window's thread.
class VideoPresenter final : public ThreadWaitWork
{
public:
    explicit VideoPresenter(PlaybackImpl* playback) : m_playback(playback) {}
    // Both calls run under the presenter's own lock, so Detach waits for any call in progress to
    // finish.
    int64_t NextDueNs() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_playback ? m_playback->NextPresentNs() : clock::kNoDeadline;
    }
    void Run() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_playback)
            m_playback->Present();
    }
    // After this the presenter no longer touches the session.
    void Detach()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_playback = nullptr;
    }

private:
    std::mutex m_lock;
    PlaybackImpl* m_playback;
};

} // namespace

// Opens and configures everything before starting the two threads, so they see a finished setup.
// An early failure returns with partial state, which the destructor's Shutdown frees.
HRESULT PlaybackImpl::Start()
{
    HRESULT hr = m_container.Open(m_config.reader);
    if (FAILED(hr))
        return hr;
    AVFormatContext* format = m_container.Format();
    m_mediaStart = m_container.StartTime();
    auto streamAt = [&](int index) -> AVStream* {
        return index >= 0 && unsigned(index) < format->nb_streams ? format->streams[index] : nullptr;
    };
    if (AVStream* stream = streamAt(m_config.videoStream))
    {
        m_video = OpenDecoder(stream);
        if (!m_video)
            return VFW_E_UNSUPPORTED_STREAM;
        const double fps = FrameRateOf(stream);
        if (fps > 0.0)
            m_frameSeconds = 1.0 / fps;
    }
    if (AVStream* stream = streamAt(m_config.audioStream))
    {
        m_audio = OpenDecoder(stream);
        if (!m_audio)
            return VFW_E_UNSUPPORTED_STREAM;
    }
    // Discarded streams' packets are skipped by av_read_frame, so only the chosen two reach
    // DecodeThread.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != m_config.videoStream && int(i) != m_config.audioStream)
            format->streams[i]->discard = AVDISCARD_ALL;
    if (m_config.start > 0.0)
    {
        // The target is in AV_TIME_BASE units and includes the container's start. For example, a
        // start of 2.5 s with a container start of 0.5 s gives 3000000. The maximum is the target,
        // so the seek lands at or before it, and the frames before the start are decoded and then
        // dropped by DecodeVideo and DecodeAudio.
        const int64_t target = int64_t((m_config.start + m_mediaStart) * AV_TIME_BASE);
        Av().avformat_seek_file(format, -1, INT64_MIN, target, target, 0);
    }
    // With no video, video counts as ended from the outset, so completion depends on the sound
    // alone.
    if (!m_video)
        m_videoEnded = true;
    m_volume = m_config.volume;
    m_balance = m_config.balance;
    // If the output cannot be opened, m_buffer stays null and FeedAudio discards the sound at the
    // clock's pace.
    if (m_audio)
        OpenAudioOutput();
    else
        m_audioEnded = true;

    // Without a window on record no presenter is made. CheckCompletion then drops frames as they
    // come due.
    if (m_video)
    {
        HWND owner;
        {
            std::lock_guard<std::mutex> guard(m_config.window->lock);
            owner = m_config.window->owner;
        }
        if (std::shared_ptr<window::Window> w = window::FindWindow(owner))
        {
            m_presenter = std::make_shared<VideoPresenter>(this);
            AddThreadWaitWork(w->threadId, m_presenter);
        }
    }
    m_decoder = std::thread([this] { DecodeThread(); });
    m_ticker = std::thread([this] { ClockThread(); });
    return S_OK;
}

// Order matters. The stop flag is set first and every waiter woken, then the presenter is removed
// and detached so the window thread stops calling in, then both threads are joined, and only then
// are the decoders, scaler, resampler and sound buffer they use freed. A second call finds the
// threads unjoinable and the pointers null.
void PlaybackImpl::Shutdown()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_space.notify_all();
    m_clockCv.notify_all();
    if (m_presenter)
    {
        RemoveThreadWaitWork(m_presenter);
        // Detach takes the presenter's lock, so a Present already running finishes before the
        // threads are joined.
        m_presenter->Detach();
    }
    if (m_decoder.joinable())
        m_decoder.join();
    if (m_ticker.joinable())
        m_ticker.join();
    m_presenter.reset();
    if (m_buffer)
    {
        m_buffer->Stop();
        m_buffer->Release();
        m_buffer = nullptr;
    }
    if (m_device && m_ownDevice)
        m_device->Close();
    m_device.reset();
    Av().avcodec_free_context(&m_video);
    Av().avcodec_free_context(&m_audio);
    Av().sws_freeContext(m_scaler);
    m_scaler = nullptr;
    Av().swr_free(&m_resampler);
}

void PlaybackImpl::SetRunning(bool running)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_clock.SetRunning(running, clock::NowNs());
        // The kick lets the clock thread start or stop the sound buffer now instead of at its next
        // tick.
        KickLocked();
    }
}

double PlaybackImpl::Position() const
{
    // Start position plus the newest presented frame's time. For example, a start of 10 s and
    // 1.5e9 ns give 11.5 s. Without video the value moves only when CheckCompletion sets the end
    // time.
    return m_config.start + double(m_positionNs.load()) / 1e9;
}

void PlaybackImpl::SetVolume(LONG volume)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The stored value is what OpenAudioOutput applies to a buffer it creates.
    m_volume = volume;
    if (m_buffer)
        m_buffer->SetVolume(volume);
}

void PlaybackImpl::SetBalance(LONG balance)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_balance = balance;
    if (m_buffer)
        m_buffer->SetPan(balance);
}

void PlaybackImpl::Raise(LONG code, LONG_PTR param)
{
    // Events go to the configured sink, if any. It is called from whichever thread raises them.
    if (m_config.sink)
        m_config.sink(code, param);
}

// ---- decoding

void PlaybackImpl::DecodeThread()
{
    // Runs until both chosen streams have ended or the session stops. Each packet goes to its
    // decoder, and every frame it yields is passed to DecodeVideo or DecodeAudio.
    AVFormatContext* format = m_container.Format();
    AVPacket* packet = Av().av_packet_alloc();
    AVFrame* frame = Av().av_frame_alloc();
    if (!packet || !frame)
    {
        Av().av_packet_free(&packet);
        Av().av_frame_free(&frame);
        Raise(EC_ERRORABORT, E_OUTOFMEMORY);
        return;
    }
    bool videoOpen = m_video != nullptr;
    bool audioOpen = m_audio != nullptr;
    // Pulls every frame the decoder has ready. It returns false as soon as a handler asks to stop,
    // which happens past the stop position or when the push was refused by Shutdown.
    auto drain = [&](AVCodecContext* context, bool video) {
        while (Av().avcodec_receive_frame(context, frame) == 0)
        {
            const bool more = video ? DecodeVideo(frame) : DecodeAudio(frame);
            Av().av_frame_unref(frame);
            if (!more)
                return false;
        }
        return true;
    };
    // Marks a stream closed. Its later packets are then ignored, and the clock thread learns of
    // the end through the kick.
    auto endStream = [&](bool video) {
        if (video)
        {
            videoOpen = false;
            EndOfVideo();
        }
        else
        {
            audioOpen = false;
            EndOfAudio();
        }
    };
    // A null packet flushes the decoder so that frames it still holds come out before the stream
    // is declared ended.
    auto finish = [&](bool video) {
        AVCodecContext* context = video ? m_video : m_audio;
        Av().avcodec_send_packet(context, nullptr);
        drain(context, video);
        endStream(video);
    };
    while (videoOpen || audioOpen)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_stop)
                break;
        }
        const int read = Av().av_read_frame(format, packet);
        // End of file and read errors both flush and end whichever streams are still open. Only a
        // real error is reported as a stream error.
        if (read < 0)
        {
            if (read != AVERROR_EOF)
            {
                LogError("movie \"%s\": reading failed; the movie ends here",
                         m_config.reader->Name().c_str());
                Raise(EC_STREAM_ERROR_STOPPED, VFW_E_INVALID_FILE_FORMAT);
            }
            if (videoOpen)
                finish(true);
            if (audioOpen)
                finish(false);
            break;
        }
        // Packets of streams already ended, or of neither chosen stream, fall through to the
        // unref.
        const bool video = packet->stream_index == m_config.videoStream;
        const bool audio = packet->stream_index == m_config.audioStream;
        if ((video && videoOpen) || (audio && audioOpen))
        {
            AVCodecContext* context = video ? m_video : m_audio;
            // A damaged packet costs its picture or its sound, not the movie: its error is not fatal.
            Av().avcodec_send_packet(context, packet);
            // The stream is closed without a flush, since nothing more from it is wanted.
            if (!drain(context, video))
                endStream(video); // past the stop position, or stopping
        }
        Av().av_packet_unref(packet);
    }
    Av().av_packet_free(&packet);
    Av().av_frame_free(&frame);
}

bool PlaybackImpl::DecodeVideo(AVFrame* frame)
{
    // The frame's time is its timestamp in seconds, minus the container's start and the start
    // position. For example, a pts of 270000 at 1/90000 is 3 s; with a 0.5 s container start and a
    // 2 s start position that gives 0.5 s.
    const AVStream* stream = m_container.Format()->streams[m_config.videoStream];
    int64_t pts = frame->best_effort_timestamp;
    double seconds;
    if (pts == AV_NOPTS_VALUE)
        seconds = m_lastVideoNs == INT64_MIN ? 0.0 : double(m_lastVideoNs) / 1e9 + m_frameSeconds;
    else
        seconds = pts * av_q2d(stream->time_base) - m_mediaStart - m_config.start;
    // The test compares absolute times. With a start of 2 and a stop of 5, a frame at 3 s in
    // stream time reaches 5 and ends the video.
    if (m_config.stop > 0.0 && seconds + m_config.start >= m_config.stop - 1e-6)
        return false;
    // Up to half a frame early is kept, to allow for rounding. At 25 fps, frames at -0.02 s or
    // later stay and are clamped to 0.
    if (seconds < -m_frameSeconds / 2)
        return true; // before the start position
    // Frames are scaled to the window's size at decode time. If the window has no area, the
    // frame's own size is used.
    int width;
    int height;
    {
        std::lock_guard<std::mutex> guard(m_config.window->lock);
        width = m_config.window->rect.right - m_config.window->rect.left;
        height = m_config.window->rect.bottom - m_config.window->rect.top;
    }
    if (width <= 0 || height <= 0)
    {
        width = frame->width;
        height = frame->height;
    }
    // The cached context is reused while sizes and formats stay the same, and rebuilt when the
    // window size changes.
    m_scaler =
        Av().sws_getCachedContext(m_scaler, frame->width, frame->height, AVPixelFormat(frame->format), width,
                                  height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // Without a scaler this frame is dropped, but decoding goes on.
    if (!m_scaler)
        return true;
    VideoFrame out;
    out.ptsNs = std::max<int64_t>(0, int64_t(std::llround(seconds * 1e9)));
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * size_t(height));
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(out.pixels.data()), nullptr, nullptr, nullptr};
    // Each row of the packed BGRA output is width*4 bytes.
    int strides[4] = {width * 4, 0, 0, 0};
    Av().sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    m_lastVideoNs = out.ptsNs;
    return PushVideo(std::move(out));
}

bool PlaybackImpl::DecodeAudio(AVFrame* frame)
{
    const AVStream* stream = m_container.Format()->streams[m_config.audioStream];
    // The resampler is built from the first decoded frame's layout, format and rate, and it
    // converts to stereo 16-bit at the output rate.
    if (!m_resampler)
    {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (Av().swr_alloc_set_opts2(&m_resampler, &stereo, AV_SAMPLE_FMT_S16, int(m_rate), &frame->ch_layout,
                                     AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
            Av().swr_init(m_resampler) < 0)
        {
            LogError("movie \"%s\": its sound cannot be converted", m_config.reader->Name().c_str());
            Av().swr_free(&m_resampler);
            // Returning false ends the sound stream. Video, if any, goes on.
            return false;
        }
    }
    // An upper bound on output frames for this input, including what the resampler holds back.
    const int capacity = Av().swr_get_out_samples(m_resampler, frame->nb_samples);
    if (capacity <= 0)
        return true;
    std::vector<int16_t> converted(size_t(capacity) * 2);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(converted.data())};
    const int made = Av().swr_convert(m_resampler, out, capacity,
                                      const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (made <= 0)
        return true;
    // Sound is placed by its time: a gap before it is silence, sound before the start position or
    // overlapping what was placed already is dropped; jitter within the tolerance is let be.
    const int64_t tolerance = m_rate / 100;
    const int64_t pushed = int64_t(m_audioFramesPushed);
    size_t skip = 0;
    size_t gap = 0;
    const int64_t pts = frame->best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE)
    {
        const double seconds = pts * av_q2d(stream->time_base) - m_mediaStart - m_config.start;
        // first is where this frame belongs, in output frames from the start position. For
        // example, with 44100 pushed, a frame at 1.02 s gives 44982, which is beyond 44541, so 882
        // frames of silence go first. A frame at 0.98 s gives 43218, which is more than 441
        // behind, so its first 882 frames are skipped.
        const int64_t first = std::llround(seconds * m_rate);
        if (first > pushed + tolerance)
            gap = size_t(first - pushed);
        else if (first < 0 || first + tolerance < pushed)
            skip = size_t(std::min<int64_t>(made, pushed - first));
    }
    size_t frames = size_t(made) - skip;
    if (m_config.stop > 0.0)
    {
        // room is the number of frames left before the stop position. For example, a stop of 5 s
        // and a start of 2 s at 44100 Hz allow 132300 frames in total. Silence is counted against
        // it before the sound.
        const int64_t room = std::llround((m_config.stop - m_config.start) * m_rate) - pushed;
        if (room <= 0)
            return false;
        gap = std::min(gap, size_t(room));
        frames = std::min(frames, size_t(room) - gap);
    }
    if (gap > 0)
    {
        const std::vector<int16_t> silence(gap * 2, 0);
        if (!PushAudio(silence.data(), gap))
            return false;
    }
    // The skip is counted in frames, so the pointer moves two samples per skipped frame.
    return frames == 0 || PushAudio(converted.data() + skip * 2, frames);
}

bool PlaybackImpl::PushVideo(VideoFrame&& frame)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Blocks the decoder while eight frames wait. TakeDueFrameLocked wakes it, and so does
    // Shutdown, in which case false ends decoding.
    m_space.wait(lock, [&] { return m_stop || m_frames.size() < kMaxQueuedFrames; });
    if (m_stop)
        return false;
    m_frames.push_back(std::move(frame));
    return true;
}

bool PlaybackImpl::PushAudio(const int16_t* samples, size_t frames)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The limit counts int16 samples, two per frame. One chunk can take the queue past the limit,
    // because only the wait checks it.
    const size_t limit = size_t(kAudioQueueSeconds * m_rate) * 2;
    m_space.wait(lock, [&] { return m_stop || m_samples.size() < limit; });
    if (m_stop)
        return false;
    m_samples.insert(m_samples.end(), samples, samples + frames * 2);
    m_audioFramesPushed += frames;
    // The kick wakes the clock thread so the new sound is fed without waiting for a tick.
    KickLocked();
    return true;
}

void PlaybackImpl::EndOfVideo()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_videoEnded = true;
    // Video ends one frame after the last queued frame. For example, a last frame at 4.96 s at 25
    // fps ends at 5.0 s. With no frame at all, the end is 0.
    m_videoEndNs = m_lastVideoNs == INT64_MIN ? 0 : m_lastVideoNs + int64_t(m_frameSeconds * 1e9);
    KickLocked();
}

void PlaybackImpl::EndOfAudio()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_audioEnded = true;
    KickLocked();
}

// ---- presenting

bool PlaybackImpl::TakeDueFrameLocked(int64_t now, VideoFrame* out)
{
    // Every frame whose time has passed is popped, and only the newest is kept. Frames missed
    // because the window thread ran late are never drawn.
    const int64_t stream = m_clock.StreamNs(now);
    bool taken = false;
    while (!m_frames.empty() && m_frames.front().ptsNs <= stream)
    {
        *out = std::move(m_frames.front());
        m_frames.pop_front();
        taken = true;
    }
    if (taken)
    {
        // The max keeps the position from moving backwards.
        m_positionNs.store(std::max(m_positionNs.load(), out->ptsNs));
        // Popping made room, so the decoder is woken, and the clock thread is kicked to check
        // completion.
        m_space.notify_all();
        KickLocked();
    }
    return taken;
}

int64_t PlaybackImpl::NextPresentNs()
{
    std::lock_guard<std::mutex> guard(m_lock);
    const int64_t now = clock::NowNs();
    // kNoDeadline tells the window thread there is nothing to wait for.
    if (m_stop || m_windowGone)
        return clock::kNoDeadline;
    if (!m_frames.empty())
    {
        if (m_frames.front().ptsNs <= m_clock.StreamNs(now))
            return now;
        // While paused ClockNsOf gives no deadline, so nothing is drawn until the clock runs
        // again.
        return m_clock.ClockNsOf(m_frames.front().ptsNs);
    }
    // The decoder is behind (or starting): look again shortly.
    return m_videoEnded ? clock::kNoDeadline : now + kTickNs;
}

void PlaybackImpl::Present()
{
    // The frame is taken under m_lock but drawn outside it, so drawing never holds up the decoder
    // or the clock thread.
    VideoFrame frame;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stop || m_windowGone || !TakeDueFrameLocked(clock::NowNs(), &frame))
            return;
    }
    HWND owner;
    RECT rect;
    bool visible;
    {
        std::lock_guard<std::mutex> guard(m_config.window->lock);
        owner = m_config.window->owner;
        rect = m_config.window->rect;
        visible = m_config.window->visible;
    }
    // Once the window is gone, the flag makes later calls return at once, so the event is raised
    // only from this pass.
    if (!IsWindow(owner))
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_windowGone = true;
        }
        Raise(EC_WINDOW_DESTROYED, 0);
        return;
    }
    // A hidden window still consumes due frames, so the picture stays in step when it shows again.
    if (visible)
        DrawMovieFrame(owner, rect, frame.pixels.data(), frame.width, frame.height);
}

// ---- sound and the end of the movie

bool PlaybackImpl::OpenAudioOutput()
{
    // The movie joins the sound the process already plays; without any, it opens its own output.
    std::vector<std::shared_ptr<sound::Device>> devices = sound::OpenDevices();
    // The first device already open is shared. m_ownDevice stays false, so Shutdown does not close
    // it.
    if (!devices.empty())
        m_device = devices.front();
    else
    {
        HRESULT hr = DS_OK;
        m_device = sound::Device::Open(&hr);
        m_ownDevice = m_device != nullptr;
        if (!m_device)
        {
            LogError("movie \"%s\": no sound output; the movie plays silent",
                     m_config.reader->Name().c_str());
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_device->Mutex());
        // The rate is read under the device's own mutex. The ring and the resampler are sized from
        // it.
        m_rate = m_device->OutputRateLocked();
    }
    m_ringFrames = uint32_t(kAudioRingSeconds * m_rate);
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = m_rate;
    format.wBitsPerSample = 16;
    // 4 bytes per frame: two channels of 16 bits each.
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = m_rate * 4;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    // The volume and pan controls back SetVolume and SetBalance. GETCURRENTPOSITION2 gives the
    // play cursor FeedAudio counts from, and GLOBALFOCUS keeps the sound playing while other
    // windows have focus.
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = m_ringFrames * 4;
    desc.lpwfxFormat = &format;
    if (FAILED(sound::SoundBuffer::Create(m_device, desc, &m_buffer)))
    {
        m_buffer = nullptr;
        return false;
    }
    m_buffer->SetVolume(m_volume);
    m_buffer->SetPan(m_balance);
    return true;
}

// Without a buffer, queued sound is discarded as the clock passes it. With one, the buffer's play
// state follows the clock, and the free part of the ring is filled from the queue.
void PlaybackImpl::FeedAudio()
{
    std::unique_lock<std::mutex> lock(m_lock);
    const bool running = m_clock.Running();
    if (!m_buffer)
    {
        // No output: the sound is let go at the pace of the clock.
        const int64_t stream = m_clock.StreamNs(clock::NowNs());
        // For example, at a stream time of 2 s and 44100 Hz, 88200 frames are due. consumed is
        // pushed minus still queued, and the difference is dropped.
        const uint64_t due = uint64_t(std::max<int64_t>(0, stream)) * m_rate / 1'000'000'000;
        const uint64_t consumed = m_audioFramesPushed - m_samples.size() / 2;
        if (due > consumed)
        {
            const size_t drop = size_t(std::min<uint64_t>(due - consumed, m_samples.size() / 2)) * 2;
            m_samples.erase(m_samples.begin(), m_samples.begin() + ptrdiff_t(drop));
            m_space.notify_all();
        }
        return;
    }
    if (running != m_bufferPlaying)
    {
        if (running)
            m_buffer->Play(0, 0, DSBPLAY_LOOPING);
        else
            m_buffer->Stop();
        m_bufferPlaying = running;
    }
    DWORD play = 0;
    DWORD write = 0;
    m_buffer->GetCurrentPosition(&play, &write);
    // The play cursor in frames, within the ring.
    const uint32_t cursor = (play / 4) % m_ringFrames;
    // The cursor's advance, taken modulo the ring, relies on calls coming well under a ring apart,
    // which the 10 ms tick keeps. For example, a last cursor of 43000 and a cursor of 1000 in a
    // ring of 44100 add 2100.
    m_played += (cursor + m_ringFrames - m_lastCursor) % m_ringFrames;
    m_lastCursor = cursor;
    if (m_played > m_written)
        m_written = m_played; // ran dry: what comes now plays at once
    const uint64_t margin = uint64_t(kAudioMarginSeconds * m_rate);
    // Writing may reach a ring ahead of the play position, less the margin. For example, with
    // 10000 played, a ring of 44100 and a margin of 2205, the limit is 51895.
    const uint64_t limit = m_played + m_ringFrames - margin;
    if (limit <= m_written)
        return;
    const size_t space = size_t(limit - m_written);
    const size_t frames = std::min(space, m_samples.size() / 2);
    // Data first, then silence over the rest of the free part, so a late decoder is heard as a gap rather
    // than as the ring's old sound.
    std::vector<int16_t> chunk(space * 2, 0);
    std::copy(m_samples.begin(), m_samples.begin() + ptrdiff_t(frames * 2), chunk.begin());
    m_samples.erase(m_samples.begin(), m_samples.begin() + ptrdiff_t(frames * 2));
    if (frames > 0)
        m_space.notify_all();
    // Only real frames advance m_written. The silence written past them is overwritten on the next
    // call if data has arrived by then.
    const uint64_t at = m_written;
    m_written += frames;
    // The buffer and the ring counters are touched only by the clock thread, so the ring is
    // written after releasing m_lock.
    lock.unlock();

    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD b1 = 0;
    DWORD b2 = 0;
    // The locked region can wrap past the ring's end and come back as two parts, and the chunk is
    // split across them in order.
    if (SUCCEEDED(m_buffer->Lock(DWORD(at % m_ringFrames) * 4, DWORD(space * 4), &p1, &b1, &p2, &b2, 0)))
    {
        std::memcpy(p1, chunk.data(), b1);
        if (p2)
            std::memcpy(p2, reinterpret_cast<uint8_t*>(chunk.data()) + b1, b2);
        m_buffer->Unlock(p1, b1, p2, b2);
    }
}

// The movie is complete when each stream has ended, drained its queue, and its end time has passed
// on the clock. EC_COMPLETE is raised once, because m_completed is set under the lock first.
void PlaybackImpl::CheckCompletion()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_completed.load())
            return;
        const int64_t stream = m_clock.StreamNs(clock::NowNs());
        // With nobody drawing, due frames are dropped here, so the queue still empties and the
        // video end can be reached.
        if (!m_presenter || m_windowGone)
        {
            // Nobody draws: frames are let go when due.
            VideoFrame dropped;
            TakeDueFrameLocked(clock::NowNs(), &dropped);
        }
        const bool videoDone = m_videoEnded && m_frames.empty() && stream >= m_videoEndNs;
        // The sound's end time comes from the frames pushed. For example, 220500 at 44100 Hz ends
        // at 5 s. With no sound it is 0.
        const int64_t audioEndNs = int64_t(m_audioFramesPushed * 1'000'000'000ull / m_rate);
        const bool audioDone = m_audioEnded && m_samples.empty() && stream >= audioEndNs;
        if (!videoDone || !audioDone)
            return;
        // The position settles on the later of the two ends.
        m_positionNs.store(std::max(m_videoEndNs, audioEndNs));
        m_completed.store(true);
    }
    // The buffer belongs to the clock thread, so it is stopped here, outside m_lock.
    if (m_buffer)
    {
        m_buffer->Stop();
        m_bufferPlaying = false;
    }
    Raise(EC_COMPLETE, S_OK);
}

// Each pass feeds the sound and checks completion, then sleeps up to one tick or until a kick.
// After completion it only waits for the stop.
void PlaybackImpl::ClockThread()
{
    for (;;)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_stop)
                return;
        }
        if (!m_completed.load())
        {
            FeedAudio();
            CheckCompletion();
        }
        std::unique_lock<std::mutex> lock(m_lock);
        const int64_t deadline = clock::NowNs() + kTickNs;
        while (!m_stop && !m_kick && clock::NowNs() < deadline)
            clock::WaitUntil(m_clockCv, lock, deadline);
        // The kick is cleared after the wait. A kick set while feeding skips the next wait
        // entirely.
        m_kick = false;
    }
}

// ---------------------------------------------------------------------------------------------------------

std::unique_ptr<Playback> Playback::Create(const PlaybackConfig& config, HRESULT* result)
{
    // If Start fails, impl is destroyed here, and its destructor's Shutdown frees whatever Start
    // had opened.
    auto impl = std::make_unique<PlaybackImpl>(config);
    *result = impl->Start();
    if (FAILED(*result))
        return nullptr;
    return std::unique_ptr<Playback>(new Playback(std::move(impl)));
}

Playback::Playback(std::unique_ptr<PlaybackImpl> impl) : m_impl(std::move(impl)) {}
// Destroying impl runs Shutdown, which joins both threads before the session goes away.
Playback::~Playback() = default;

void Playback::SetRunning(bool running)
{
    m_impl->SetRunning(running);
}

double Playback::Position() const
{
    return m_impl->Position();
}

void Playback::SetVolume(LONG volume)
{
    m_impl->SetVolume(volume);
}

void Playback::SetBalance(LONG balance)
{
    m_impl->SetBalance(balance);
}

bool Playback::Completed() const
{
    return m_impl->Completed();
}

} // namespace platform::dshow
