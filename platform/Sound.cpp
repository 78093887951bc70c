#include "platform/Sound.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QStringList>

namespace tovrelin {

namespace {

// Where the sound module is looked for: beside an installed program (its path from the
// program's directory is fixed at build time), then where this build put it.
QStringList ModuleCandidates()
{
    QStringList candidates;
    const QString programDir = QCoreApplication::applicationDirPath();
    if (!programDir.isEmpty())
        candidates << QDir(programDir).filePath(QStringLiteral(TOVRELIN_SOUND_MODULE_FROM_BIN));
    candidates << QStringLiteral(TOVRELIN_SOUND_MODULE_BUILT);
    return candidates;
}

std::unique_ptr<SoundBackend> LoadBackend(QObject* parent)
{
    for (const QString& candidate : ModuleCandidates()) {
        QLibrary module(candidate);
        // Never unloaded: the backend's code and Qt Multimedia's stay until the end.
        module.setLoadHints(QLibrary::PreventUnloadHint);
        if (!module.load())
            continue;
        const auto create =
            reinterpret_cast<CreateSoundBackendFunction>(module.resolve(CreateSoundBackendSymbol));
        if (create != nullptr)
            return std::unique_ptr<SoundBackend>(create(parent));
    }
    return nullptr;
}

} // namespace

SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent) {}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::Play(const std::string& path)
{
    m_lastPath = path;
    if (!m_triedLoading) {
        m_triedLoading = true;
        m_backend = LoadBackend(this);
    }
    if (m_backend)
        m_backend->Play(path);
}

} // namespace tovrelin
