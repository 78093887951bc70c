// One copy of the program per settings folder: a lock in the folder, and a local socket by which
// a later start asks the running copy to show itself.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>

namespace tovrelin {

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // folder: the settings folder; it must exist.
    explicit SingleInstance(const QString& folder);
    ~SingleInstance() override;

    // Takes the folder for this copy and starts answering later starts; false when another
    // copy holds it. A folder where no lock can be made (not writable) is not guarded: the copy
    // runs, as it would without this rule. A killed copy's lock and socket do not count.
    bool Claim();

    // Asks the copy that holds the folder to show itself, waiting up to timeoutMs for it to
    // listen (it may have just taken the folder) and to answer. Empty when it answered, or why
    // it did not.
    QString AskRunningCopy(int timeoutMs = 10000) const;

    // A later start's whole work: asks the running copy to show itself and says on standard
    // error what came of it; the exit status, 0 when the running copy answered, 1 otherwise.
    int HandOverToRunningCopy() const;

    // Run on the event loop for each request of a later start, before it is answered.
    std::function<void()> OnShowRequest;

    // Where the lock and the socket of a folder are.
    static QString LockPath(const QString& folder);
    static QString ServerName(const QString& folder);

private:
    void TakeRequests();

    QString m_folder;
    QLockFile m_lock;
    QLocalServer m_server;
};

} // namespace tovrelin
