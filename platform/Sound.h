#pragma once

#include <QDateTime>
#include <QObject>

#include <map>
#include <string>

class QSoundEffect;

namespace tovrelin {

// Plays WAV files asynchronously through the desktop's sound server. Starting a sound stops
// the one playing; a file that cannot be played, or no sound server, is silently ignored.
// Each file is loaded once and loaded again when it changes on disk.
class SoundPlayer : public QObject
{
    Q_OBJECT

public:
    explicit SoundPlayer(QObject* parent = nullptr);
    ~SoundPlayer() override;

    void Play(const std::string& path);

    // The file asked for last (for tests); empty before the first sound.
    const std::string& LastPath() const { return m_lastPath; }

private:
    struct Loaded
    {
        QSoundEffect* effect = nullptr;
        QDateTime modified;
        qint64 size = -1;
    };
    std::map<std::string, Loaded> m_loaded;
    QSoundEffect* m_playing = nullptr;
    std::string m_lastPath;
};

} // namespace tovrelin
