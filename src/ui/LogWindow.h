// LogWindow: the log window, a view of the history since the last Clear, newest first.
#pragma once

#include "storage/HistoryFinder.h"
#include "storage/HistoryView.h"
#include "widgets/Chrome.h"
#include "widgets/Form.h"
#include "widgets/ListBox.h"
#include "widgets/PopupMenu.h"

#include <QFileSystemWatcher>
#include <QTimer>

#include <memory>

class QLineEdit;

namespace tovrelin {

struct Settings;

class LogWindow : public Form, public RowPainter
{
    Q_OBJECT

public:
    static constexpr int RowHeight = 19;

    // How soon after a change of the history's journal the window looks whether another
    // program changed the history (--forget); how often while the journal cannot be watched.
    static constexpr int HistoryCheckMs = 1000;

    // The record and the history outlive the window.
    LogWindow(const Settings& record, History& history);
    ~LogWindow() override;

    ListBox* Lines() const { return m_lines; }
    PopupMenu* Menu() const { return m_menu; }

    // The window made, activated, a row to draw, and the menu's Clear, Properties and Exit.
    void Create();
    void Activate();
    void DrawRow(std::size_t index, Canvas& canvas, const QRect& rect) override;
    QString DescribeRow(std::size_t index) override;
    void ClearLog();
    void ShowSettings();
    void ExitProgram();

    // Adds a text at the top; the window is not shown, moved or resized.
    void InsertLine(SharedText text);
    // Takes back the line InsertLine added last, whose intake failed.
    void DropNewestLine();
    // The history has committed the lines inserted since its last commit (kept or not).
    void HistoryCommitted(bool kept) noexcept;
    // Follows a change another program made to the history (e.g. --forget): run a second after
    // the history's journal changed.
    void CheckHistory();
    // A look at the history is due (for tests: none is while the history does not change).
    bool HistoryLookPending() const { return m_historyCheck.isActive(); }

    HistoryView& Rows() { return m_rows; }

    // The find bar at the log's bottom edge (Ctrl+F in the log): while it holds a text, the log
    // shows only the lines that hold it; Escape closes it and shows every line again. The
    // search runs on the finder's thread, which lives while the bar is open; until its result
    // comes, the log shows what it showed.
    QLineEdit* FindBar() const { return m_findBar; }
    void OpenFind();
    void CloseFind();
    // A search for the bar's text waits for its result.
    bool Searching() const { return m_found.Waiting(); }
    // The finder while the bar is open (for tests: to hold a search back), else none.
    HistoryFinder* Finder() const { return m_finder.get(); }

    DragMover& Drag() { return m_drag; }

Q_SIGNALS:
    // The menu's Properties and Exit: the owner shows the settings dialog, or closes the ticker.
    void SettingsWanted();
    void ExitWanted();

private:
    void Apply(const ViewChange& change);
    void WatchHistory();
    void FindText(const QString& text);
    void StartFinder();
    void Search(FindRequest request);
    void FoundArrived(uint64_t ticket, std::vector<std::size_t> found);
    bool Finding() const { return m_lines->Source() == &m_found; }

    const Settings& m_record;
    History& m_history;
    HistoryView m_rows;
    FoundRows m_found;
    QLineEdit* m_findBar = nullptr;
    std::unique_ptr<HistoryFinder> m_finder;
    QTimer m_historyCheck;
    QFileSystemWatcher m_historyWatch;
    ListBox* m_lines = nullptr;
    PopupMenu* m_menu = nullptr;
    DragMover m_drag;
};

} // namespace tovrelin
