#include "platform/Sound.h"

#include <QSoundEffect>
#include <QUrl>

namespace tovrelin {

SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent) {}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::Play(const std::string& path)
{
    m_lastPath = path;
    if (m_effect == nullptr)
        m_effect = new QSoundEffect(this);
    m_effect->stop();
    const QUrl url =
        QUrl::fromLocalFile(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
    if (m_effect->source() != url) {
        m_effect->setSource(url);
    }
    // Plays once the file has loaded; a file that fails to load plays nothing.
    m_effect->play();
}

} // namespace tovrelin
