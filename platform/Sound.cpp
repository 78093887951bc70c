#include "platform/Sound.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace tovrelin {

SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent) {}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::Play(const std::string& path)
{
    m_lastPath = path;
    if (m_playing != nullptr)
        m_playing->stop();
    const QString file = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    const QFileInfo info(file);
    Loaded& loaded = m_loaded[path];
    if (loaded.effect == nullptr || loaded.modified != info.lastModified() ||
        loaded.size != info.size()) {
        delete loaded.effect;
        loaded.effect = new QSoundEffect(this);
        loaded.effect->setSource(QUrl::fromLocalFile(file));
        loaded.modified = info.lastModified();
        loaded.size = info.size();
    }
    m_playing = loaded.effect;
    // Plays once the file has loaded; a file that fails to load plays nothing.
    m_playing->play();
}

} // namespace tovrelin
