// SoundPlayer: loads the sound module at the first sound and hands it each file.
#include "sound/Sound.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace tovrelin {

namespace {

// The sound module beside an installed program's libraries (its path from the program's
// directory is fixed at build time; a build keeps the same layout).
QString ModulePath()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral(TOVRELIN_SOUND_MODULE_FROM_BIN));
}

std::unique_ptr<SoundBackend> LoadBackend()
{
    QLibrary module(ModulePath());
    // Never unloaded: the backend's code and libpulse's stay until the end.
    module.setLoadHints(QLibrary::PreventUnloadHint);
    if (!module.load())
        return nullptr;
    const auto create =
        reinterpret_cast<CreateSoundBackendFunction>(module.resolve(CreateSoundBackendSymbol));
    return create != nullptr ? std::unique_ptr<SoundBackend>(create()) : nullptr;
}

} // namespace

SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent) {}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::Play(const std::string& path)
{
    m_lastPath = path;
    if (!m_triedLoading) {
        m_triedLoading = true;
        m_backend = LoadBackend();
    }
    if (m_backend)
        m_backend->Play(path);
}

} // namespace tovrelin
