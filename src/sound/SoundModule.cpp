// The sound module: WAV playback through the desktop's sound server (PulseAudio, or PipeWire's
// Pulse server) with libpulse, loaded by the program at its first sound.
#include "sound/SoundBackend.h"
#include "sound/WavFile.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace tovrelin {
namespace {

pa_sample_format_t SampleFormat(WavEncoding encoding)
{
    switch (encoding) {
    case WavEncoding::Unsigned8:
        return PA_SAMPLE_U8;
    case WavEncoding::Signed16:
        return PA_SAMPLE_S16LE;
    case WavEncoding::Signed24:
        return PA_SAMPLE_S24LE;
    case WavEncoding::Signed32:
        return PA_SAMPLE_S32LE;
    case WavEncoding::Float32:
        return PA_SAMPLE_FLOAT32LE;
    case WavEncoding::ALaw:
        return PA_SAMPLE_ALAW;
    case WavEncoding::MuLaw:
        return PA_SAMPLE_ULAW;
    }
    return PA_SAMPLE_INVALID;
}

// Plays on a thread of its own, which alone talks to the sound server: Play only leaves the path
// in a slot and wakes the thread, so the caller never waits for the file or the server. The
// newest request wins: one still in the slot is replaced, and the sound playing stops once the
// next one is in the server (at once when the next one cannot be played). The server connection is
// made at the first sound and made again at the next sound after it is lost (the server restarted),
// so losing it ends no more than the sound then playing.
class PulseBackend final : public SoundBackend
{
public:
    PulseBackend() : m_loop(pa_mainloop_new())
    {
        if (m_loop != nullptr)
            m_thread = std::thread([this] { Run(); });
    }

    ~PulseBackend() override
    {
        if (m_loop == nullptr)
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        pa_mainloop_wakeup(m_loop);
        m_thread.join();
        pa_mainloop_free(m_loop);
    }

    PulseBackend(const PulseBackend&) = delete;
    PulseBackend& operator=(const PulseBackend&) = delete;

    void Play(const std::string& path) override
    {
        if (m_loop == nullptr)
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_request = path;
        }
        pa_mainloop_wakeup(m_loop);
    }

private:
    void Run()
    {
        for (;;) {
            // Preparing the poll drops the wake-ups written so far: a request that came before
            // wakes the poll again, one that comes after wakes it itself.
            if (pa_mainloop_prepare(m_loop, -1) < 0)
                break;
            if (Waiting())
                pa_mainloop_wakeup(m_loop);
            if (pa_mainloop_poll(m_loop) < 0 || pa_mainloop_dispatch(m_loop) < 0)
                break;
            std::optional<std::string> request;
            {
                const std::lock_guard lock(m_mutex);
                if (m_quit)
                    break;
                request.swap(m_request);
            }
            if (request)
                Start(*request);
        }
        StopStream();
        StopPrevious();
        DropContext();
    }

    bool Waiting()
    {
        const std::lock_guard lock(m_mutex);
        return m_quit || m_request.has_value();
    }

    void Start(const std::string& path)
    {
        // The sound playing stops once the new one is in the server (see StopPrevious), or now
        // when there is none.
        KeepAsPrevious();
        m_pending.reset();
        std::optional<WavSound> sound = ReadWav(path);
        if (!sound || !Connect()) {
            StopPrevious();
            return;
        }
        m_pending = std::move(sound);
        if (pa_context_get_state(m_context) == PA_CONTEXT_READY)
            StartPending();
    }

    // Starts connecting unless connected or connecting; false when the server cannot be asked.
    bool Connect()
    {
        if (m_context != nullptr) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED)
                return true;
            DropContext();
        }
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Tovrelin");
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "tovrelin");
        m_context =
            pa_context_new_with_proplist(pa_mainloop_get_api(m_loop), "Tovrelin", properties);
        pa_proplist_free(properties);
        if (m_context == nullptr)
            return false;
        pa_context_set_state_callback(m_context, &PulseBackend::ContextStateChanged, this);
        // Never starts a server of its own.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            DropContext();
            return false;
        }
        return true;
    }

    void DropContext()
    {
        if (m_context == nullptr)
            return;
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }

    static void ContextStateChanged(pa_context* context, void* self)
    {
        auto* backend = static_cast<PulseBackend*>(self);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            backend->StartPending();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            // The next sound connects again.
            backend->m_pending.reset();
            backend->StopStream();
            backend->StopPrevious();
            break;
        default:
            break;
        }
    }

    void StartPending()
    {
        if (!m_pending)
            return;
        // Whatever fails below, the new sound is the newest: the one before it stops.
        StartStream();
        if (m_stream == nullptr)
            StopPrevious();
    }

    void StartStream()
    {
        m_playing = std::move(*m_pending);
        m_pending.reset();
        m_written = 0;
        const pa_sample_spec streamFormat{SampleFormat(m_playing.encoding), m_playing.rate,
                                          static_cast<uint8_t>(m_playing.channels)};
        pa_channel_map map;
        if (!pa_sample_spec_valid(&streamFormat) ||
            pa_channel_map_init_extend(&map, streamFormat.channels, PA_CHANNEL_MAP_WAVEEX) ==
                nullptr)
            return;
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
        pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, "Message sound");
        m_stream = pa_stream_new_with_proplist(m_context, "Message sound", &streamFormat, &map,
                                               properties);
        pa_proplist_free(properties);
        if (m_stream == nullptr)
            return;
        pa_stream_set_state_callback(m_stream, &PulseBackend::StreamStateChanged, this);
        pa_stream_set_write_callback(m_stream, &PulseBackend::StreamWritable, this);
        // The server holds up to WholeSoundUsec of the sound: all of a short sound, written in
        // one piece, and playback starts once all of it is in; a longer one streams through a
        // buffer of that size. The buffer is never smaller for a short sound: the server takes
        // a stream's buffer for the latency the sink may have, and a sink that has mixed two
        // seconds ahead (as one does while nothing asks for less) starts a new stream only as
        // far back as that latency reaches, so a small buffer would start the sound late and
        // the next message would stop it before it was heard.
        pa_buffer_attr buffer;
        buffer.maxlength = static_cast<uint32_t>(WholeSoundBytes(streamFormat));
        buffer.tlength = buffer.maxlength;
        buffer.prebuf =
            static_cast<uint32_t>(std::min<std::size_t>(buffer.tlength, m_playing.samples.size()));
        buffer.minreq = static_cast<uint32_t>(-1);
        buffer.fragsize = static_cast<uint32_t>(-1);
        if (pa_stream_connect_playback(m_stream, nullptr, &buffer, PA_STREAM_NOFLAGS, nullptr,
                                       nullptr) < 0)
            StopStream();
    }

    // What the server is asked to hold of a sound: five seconds, within the 4 MiB PulseAudio
    // gives a stream at most, in whole frames.
    static std::size_t WholeSoundBytes(const pa_sample_spec& format)
    {
        const std::size_t frame = pa_frame_size(&format);
        const std::size_t bytes =
            std::min<std::size_t>(pa_usec_to_bytes(WholeSoundUsec, &format), std::size_t{4} << 20);
        return std::max(frame, bytes / frame * frame);
    }

    static void StreamStateChanged(pa_stream* stream, void* self)
    {
        auto* backend = static_cast<PulseBackend*>(self);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) &&
            stream == backend->m_stream) {
            backend->StopStream();
            backend->StopPrevious();
        }
    }

    static void StreamWritable(pa_stream* stream, size_t bytes, void* self)
    {
        auto* backend = static_cast<PulseBackend*>(self);
        if (stream != backend->m_stream)
            return;
        const std::string& samples = backend->m_playing.samples;
        const std::size_t left = samples.size() - backend->m_written;
        // All of a sound the server holds goes in the first write, whatever part of it the
        // server asked for.
        const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream);
        const bool whole = granted != nullptr && samples.size() <= granted->maxlength;
        const std::size_t count = whole ? left : std::min(bytes, left);
        if (count > 0) {
            if (pa_stream_write(stream, samples.data() + backend->m_written, count, nullptr, 0,
                                PA_SEEK_RELATIVE) < 0) {
                backend->StopStream();
                backend->StopPrevious();
                return;
            }
            backend->m_written += count;
            // The new sound is in the server: the one before it stops now. Stopped earlier, its
            // end would make the sink mix again just before the new sound comes in.
            backend->StopPrevious();
        }
        if (backend->m_written == samples.size() && !backend->m_draining) {
            // Played to its end before the stream goes: the server still holds the tail.
            backend->m_draining = true;
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            if (pa_operation* drain = pa_stream_drain(stream, &PulseBackend::Drained, backend))
                pa_operation_unref(drain);
        }
    }

    // The server has mixed all of the sound, which a sink that mixes ahead does long before it
    // is heard: ending the stream now would cut what is still to be played. It ends once the
    // sink's latency has passed.
    static void Drained(pa_stream* stream, int, void* self)
    {
        auto* backend = static_cast<PulseBackend*>(self);
        if (stream != backend->m_stream)
            return;
        if (pa_operation* update = pa_stream_update_timing_info(stream, &TimingUpdated, backend))
            pa_operation_unref(update);
        else
            backend->EndAfter(WholeSoundUsec);
    }

    static void TimingUpdated(pa_stream* stream, int success, void* self)
    {
        auto* backend = static_cast<PulseBackend*>(self);
        if (stream != backend->m_stream || backend->m_playedOut != nullptr)
            return;
        pa_usec_t latency = 0;
        int negative = 0;
        if (!success || pa_stream_get_latency(stream, &latency, &negative) < 0)
            latency = WholeSoundUsec;
        backend->EndAfter(negative ? 0 : latency);
    }

    void EndAfter(pa_usec_t usec)
    {
        if (m_playedOut != nullptr)
            return;
        timeval when;
        pa_timeval_add(pa_gettimeofday(&when), std::min(usec, WholeSoundUsec) + EndMarginUsec);
        pa_mainloop_api* api = pa_mainloop_get_api(m_loop);
        m_playedOut = api->time_new(api, &when, &PulseBackend::PlayedOut, this);
    }

    static void PlayedOut(pa_mainloop_api*, pa_time_event*, const timeval*, void* self)
    {
        static_cast<PulseBackend*>(self)->StopStream();
    }

    // The stream playing becomes the previous one, which plays on until the next sound is in
    // the server; a previous one still waiting for that is stopped now.
    void KeepAsPrevious()
    {
        if (m_stream == nullptr)
            return;
        StopPrevious();
        CancelPlayedOut();
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        m_previous = m_stream;
        m_stream = nullptr;
        m_draining = false;
    }

    void StopPrevious()
    {
        if (m_previous == nullptr)
            return;
        pa_stream_disconnect(m_previous);
        pa_stream_unref(m_previous);
        m_previous = nullptr;
    }

    void CancelPlayedOut()
    {
        if (m_playedOut == nullptr)
            return;
        pa_mainloop_get_api(m_loop)->time_free(m_playedOut);
        m_playedOut = nullptr;
    }

    void StopStream()
    {
        m_draining = false;
        CancelPlayedOut();
        if (m_stream == nullptr)
            return;
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        // Ends the sound at once (its pending drain is cancelled with it).
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    // The longest sound written to the server whole, and the buffer of a longer one.
    static constexpr pa_usec_t WholeSoundUsec = 5 * PA_USEC_PER_SEC;
    // How long a played stream is kept beyond the sink's latency.
    static constexpr pa_usec_t EndMarginUsec = 100 * 1000;

    pa_mainloop* m_loop;
    std::thread m_thread;

    std::mutex m_mutex; // guards the two below, shared with Play
    bool m_quit = false;
    std::optional<std::string> m_request;

    // The sound thread's own.
    pa_context* m_context = nullptr;
    std::optional<WavSound> m_pending; // waits for the connection
    pa_stream* m_stream = nullptr;
    pa_stream* m_previous = nullptr;      // plays until the new sound is in the server
    pa_time_event* m_playedOut = nullptr; // ends m_stream once its sound has been heard
    WavSound m_playing;
    std::size_t m_written = 0;
    bool m_draining = false;
};

} // namespace
} // namespace tovrelin

extern "C" __attribute__((visibility("default"))) tovrelin::SoundBackend*
tovrelin_create_sound_backend()
{
    return new tovrelin::PulseBackend();
}
