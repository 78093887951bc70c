// The sound module: WAV playback through Qt Multimedia (QSoundEffect), loaded by the program at
// its first sound.
#include "platform/SoundBackend.h"

#include <QDateTime>
#include <QFileInfo>
#include <QObject>
#include <QSoundEffect>
#include <QUrl>

#include <map>
#include <memory>

namespace tovrelin {
namespace {

// Each file is loaded once and loaded again when it changes on disk.
class EffectBackend final : public SoundBackend
{
public:
    explicit EffectBackend(QObject* parent) : m_owner(new QObject(parent)) {}
    ~EffectBackend() override { delete m_owner; }
    EffectBackend(const EffectBackend&) = delete;
    EffectBackend& operator=(const EffectBackend&) = delete;

    void Play(const std::string& path) override
    {
        if (m_playing != nullptr)
            m_playing->stop();
        const QString file = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
        const QFileInfo info(file);
        Loaded& loaded = m_loaded[path];
        if (loaded.effect == nullptr || loaded.modified != info.lastModified() ||
            loaded.size != info.size()) {
            if (m_playing == loaded.effect)
                m_playing = nullptr;
            delete loaded.effect;
            loaded.effect = new QSoundEffect(m_owner);
            loaded.effect->setSource(QUrl::fromLocalFile(file));
            loaded.modified = info.lastModified();
            loaded.size = info.size();
        }
        m_playing = loaded.effect;
        // Plays once the file has loaded; a file that fails to load plays nothing.
        m_playing->play();
    }

private:
    struct Loaded
    {
        QSoundEffect* effect = nullptr;
        QDateTime modified;
        qint64 size = -1;
    };

    QObject* m_owner; // owns the effects; goes with the backend
    std::map<std::string, Loaded> m_loaded;
    QSoundEffect* m_playing = nullptr;
};

} // namespace
} // namespace tovrelin

extern "C" Q_DECL_EXPORT tovrelin::SoundBackend* tovrelin_create_sound_backend(QObject* parent)
{
    return new tovrelin::EffectBackend(parent);
}
