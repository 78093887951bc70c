// One copy per settings folder: the claim, the request of a later start, another folder, and a
// killed holder that leaves nothing in the way.
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <future>

#include <sys/wait.h>
#include <unistd.h>

namespace tovrelin {
namespace {

// Exercises SingleInstance on folders below a temporary directory that each test gets for itself.
// A test claims a folder with one object and then tries the same or another folder with a second,
// which either gets the claim or asks the holder to show itself. The holder answers from the event
// loop, so the suite creates one QCoreApplication, and AskWhileAnswering keeps that loop turning
// while the question waits on another thread.
class SingleInstanceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps references to argc and argv, so they have to live as long as it
        // does.
        static int argc = 1;
        static char name[] = "test_single_instance";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr)
            new QCoreApplication(argc, argv);
    }

    // Asks on a thread of its own while this thread runs the event loop that answers.
    static QString AskWhileAnswering(const SingleInstance& asker)
    {
        // Asking on this thread would block the loop that has to answer. The 20 seconds run out
        // before the loop's 30, so a silent holder ends as a reported failure.
        auto answer = std::async(std::launch::async, [&] { return asker.AskRunningCopy(20000); });
        const QDeadlineTimer deadline(30000);
        while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
               !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return answer.get();
    }

    QTemporaryDir m_root;
    QString Folder(const char* name) const
    {
        QDir(m_root.path()).mkpath(QString::fromLatin1(name));
        return QDir(m_root.path()).filePath(QString::fromLatin1(name));
    }
};

TEST_F(SingleInstanceTest, ASecondStartIsRefusedAndItsRequestShowsTheFirst)
{
    const QString folder = Folder("tovrelin");
    SingleInstance first(folder);
    ASSERT_TRUE(first.Claim());
    int requests = 0;
    first.OnShowRequest = [&] { ++requests; };

    SingleInstance second(folder);
    EXPECT_FALSE(second.Claim());
    // An empty string means that the running copy answered; otherwise the text is not empty.
    EXPECT_EQ(AskWhileAnswering(second), QString());
    EXPECT_EQ(requests, 1);

    // The same folder by another spelling meets the same copy.
    SingleInstance third(folder + QStringLiteral("/../tovrelin/"));
    EXPECT_FALSE(third.Claim());
    EXPECT_EQ(AskWhileAnswering(third), QString());
    EXPECT_EQ(requests, 2);
}

TEST_F(SingleInstanceTest, AnotherFolderStartsAsBefore)
{
    SingleInstance first(Folder("one"));
    ASSERT_TRUE(first.Claim());
    SingleInstance other(Folder("two"));
    EXPECT_TRUE(other.Claim());
}

TEST_F(SingleInstanceTest, AnEndedCopyFreesTheFolder)
{
    const QString folder = Folder("tovrelin");
    {
        SingleInstance first(folder);
        ASSERT_TRUE(first.Claim());
    }
    // The first object went out of scope above, so this claim depends on its destructor letting
    // go.
    SingleInstance next(folder);
    EXPECT_TRUE(next.Claim());
}

TEST_F(SingleInstanceTest, NobodyAnsweringIsReportedNotTakenForShown)
{
    SingleInstance asker(Folder("tovrelin"));
    EXPECT_FALSE(asker.AskRunningCopy(200).isEmpty());
}

TEST_F(SingleInstanceTest, AKilledCopyLeavesNothingInTheWay)
{
    const QString folder = Folder("tovrelin");
    // The pipe tells the parent when the child has made its claim; without it the parent could get
    // there first.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstance holder(folder);
        const char claimed = holder.Claim() ? '1' : '0';
        if (write(ready[1], &claimed, 1) != 1)
            _exit(1);
        // The child must never return into the test runner. It waits here for SIGKILL, so the
        // holder's destructor doesn't run.
        for (;;)
            pause();
    }
    // With this end closed, a child that dies early makes read return 0 instead of waiting
    // forever.
    close(ready[1]);
    char claimed = 0;
    ASSERT_EQ(read(ready[0], &claimed, 1), 1);
    close(ready[0]);
    ASSERT_EQ(claimed, '1');
    {
        SingleInstance refused(folder);
        EXPECT_FALSE(refused.Claim());
    }
    kill(child, SIGKILL);
    int status = 0;
    // Once waitpid returns, the child is gone and its locks with it, so the next claim can't race
    // its end.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    // Its lock file and socket are still there, and stop nothing.
    EXPECT_TRUE(QFileInfo::exists(SingleInstance::LockPath(folder)));
    SingleInstance next(folder);
    ASSERT_TRUE(next.Claim());
    int requests = 0;
    next.OnShowRequest = [&] { ++requests; };
    SingleInstance later(folder);
    EXPECT_FALSE(later.Claim());
    EXPECT_EQ(AskWhileAnswering(later), QString());
    EXPECT_EQ(requests, 1);
}

} // namespace
} // namespace tovrelin
