// SoundPlayer: plays WAV files through the sound module, never waiting for them.
#pragma once

#include "sound/SoundBackend.h"

#include <QObject>

#include <memory>
#include <string>

namespace tovrelin {

// Plays WAV files asynchronously through the desktop's sound server. Starting a sound stops
// the one playing; a file that cannot be played, no sound server, or no sound module is
// silently ignored, and the caller never waits for the file or the server. The sound module is
// loaded at the first sound.
class SoundPlayer : public QObject
{
    Q_OBJECT

public:
    explicit SoundPlayer(QObject* parent = nullptr);
    ~SoundPlayer() override;

    void Play(const std::string& path);

    // The file asked for last (for tests); empty before the first sound.
    const std::string& LastPath() const { return m_lastPath; }
    // Whether the sound module has been loaded (for tests).
    bool Loaded() const { return m_backend != nullptr; }

private:
    std::unique_ptr<SoundBackend> m_backend;
    bool m_triedLoading = false;
    std::string m_lastPath;
};

} // namespace tovrelin
