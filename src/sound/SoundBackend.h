// SoundBackend: the interface between the player and the sound module.
#pragma once

#include <string>

namespace tovrelin {

// What plays the sounds, from the sound module (libtovrelin_sound.so). The module is loaded at
// the first sound, so that the program starts without the sound server's client library.
class SoundBackend
{
public:
    virtual ~SoundBackend() = default;
    // Starts playing a WAV file, stopping the sound that plays; failures are silent. Returns at
    // once: neither the file nor the sound server is waited for.
    virtual void Play(const std::string& path) = 0;
};

// The module's one entry point, looked up by this name.
using CreateSoundBackendFunction = SoundBackend* (*)();
inline constexpr const char* CreateSoundBackendSymbol = "tovrelin_create_sound_backend";

} // namespace tovrelin
