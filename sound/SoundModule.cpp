// The sound module: WAV playback through the desktop's sound server (PulseAudio, or PipeWire's
// Pulse server) with libpulse, loaded by the program at its first sound.
#include "sound/SoundBackend.h"
#include "sound/WavFile.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>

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
// newest request wins: one still in the slot is replaced, and the sound playing is stopped when
// the thread takes the next one. The server connection is made at the first sound and made again
// at the next sound after it is lost (the server restarted), so losing it ends no more than the
// sound then playing.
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
        DropContext();
    }

    bool Waiting()
    {
        const std::lock_guard lock(m_mutex);
        return m_quit || m_request.has_value();
    }

    void Start(const std::string& path)
    {
        StopStream();
        m_pending.reset();
        std::optional<WavSound> sound = ReadWav(path);
        if (!sound)
            return;
        if (!Connect())
            return;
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
            break;
        default:
            break;
        }
    }

    void StartPending()
    {
        if (!m_pending)
            return;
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
        // Playback starts once the sound's first buffer is in, or all of a shorter sound.
        pa_buffer_attr buffer;
        buffer.maxlength = static_cast<uint32_t>(-1);
        buffer.tlength = static_cast<uint32_t>(pa_usec_to_bytes(TargetUsec, &streamFormat));
        buffer.prebuf =
            static_cast<uint32_t>(std::min<std::size_t>(buffer.tlength, m_playing.samples.size()));
        buffer.minreq = static_cast<uint32_t>(-1);
        buffer.fragsize = static_cast<uint32_t>(-1);
        if (pa_stream_connect_playback(m_stream, nullptr, &buffer, PA_STREAM_NOFLAGS, nullptr,
                                       nullptr) < 0)
            StopStream();
    }

    static void StreamStateChanged(pa_stream* stream, void* self)
    {
        auto* backend = static_cast<PulseBackend*>(self);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) &&
            stream == backend->m_stream)
            backend->StopStream();
    }

    static void StreamWritable(pa_stream* stream, size_t bytes, void* self)
    {
        auto* backend = static_cast<PulseBackend*>(self);
        if (stream != backend->m_stream)
            return;
        const std::string& samples = backend->m_playing.samples;
        const std::size_t count = std::min(bytes, samples.size() - backend->m_written);
        if (count > 0) {
            if (pa_stream_write(stream, samples.data() + backend->m_written, count, nullptr, 0,
                                PA_SEEK_RELATIVE) < 0) {
                backend->StopStream();
                return;
            }
            backend->m_written += count;
        }
        if (backend->m_written == samples.size() && !backend->m_draining) {
            // Played to its end before the stream goes: the server still holds the tail.
            backend->m_draining = true;
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            if (pa_operation* drain = pa_stream_drain(stream, &PulseBackend::Drained, backend))
                pa_operation_unref(drain);
        }
    }

    static void Drained(pa_stream* stream, int, void* self)
    {
        auto* backend = static_cast<PulseBackend*>(self);
        if (stream == backend->m_stream)
            backend->StopStream();
    }

    void StopStream()
    {
        m_draining = false;
        if (m_stream == nullptr)
            return;
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        // Ends the sound at once (its pending drain is cancelled with it).
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    // The server's buffer for the stream: how far ahead of the speaker the sound is written.
    static constexpr pa_usec_t TargetUsec = 200 * 1000;

    pa_mainloop* m_loop;
    std::thread m_thread;

    std::mutex m_mutex; // guards the two below, shared with Play
    bool m_quit = false;
    std::optional<std::string> m_request;

    // The sound thread's own.
    pa_context* m_context = nullptr;
    std::optional<WavSound> m_pending; // waits for the connection
    pa_stream* m_stream = nullptr;
    WavSound m_playing;
    std::size_t m_written = 0;
    bool m_draining = false;
};

} // namespace
} // namespace tovrelin

extern "C" __attribute__((visibility("default"))) tovrelin::SoundBackend*
tovrelin_create_sound_backend(QObject*)
{
    return new tovrelin::PulseBackend();
}
