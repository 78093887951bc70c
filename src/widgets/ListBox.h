// ListBox: an owner-drawn list of byte-string rows of one height.
#pragma once

#include "rows/RowSource.h"
#include "widgets/Fonts.h"
#include "widgets/FramePacer.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QTimer>

#include <cstdint>
#include <exception>
#include <string_view>

namespace tovrelin {

// The drawing surface a list prepares for its owner before each row: the list's font, the
// fill colour (the background, or the highlight for the selected row) and the text colour.
class Canvas
{
public:
    Canvas(QPainter& painter, int charset, QColor fill, QColor text)
        : m_painter(painter), m_charset(charset), m_fill(fill), m_text(text)
    {}

    // Colours are 0x00BBGGRR values.
    void SetTextColor(int32_t colour);
    void FillRect(const QRect& rect);
    // Draws bytes in one line from the top-left corner of rect, cut at its right edge; a row
    // that is valid UTF-8 is drawn as UTF-8, any other by the font's character set. Only the
    // bytes that can reach the visible width are laid out.
    void TextRect(const QRect& rect, std::string_view bytes, bool validUtf8);

private:
    QPainter& m_painter;
    int m_charset;
    QColor m_fill;
    QColor m_text;
};

// What the owner of a list draws its rows with.
class RowPainter
{
public:
    virtual ~RowPainter() = default;
    // Draws row index in rect, on a canvas the list has prepared. A failure is reported by the
    // default error handler once the paint has ended, once; the other rows are drawn all the same.
    virtual void DrawRow(std::size_t index, Canvas& canvas, const QRect& rect) = 0;
    // What a screen reader says of row index beside its text; nothing by default.
    virtual QString DescribeRow(std::size_t /*index*/) { return {}; }
};

// An owner-drawn list of byte-string rows of one fixed height, read through a row source. It
// reads and draws only the rows in view, keeps a single selection, shows a vertical scroll bar
// only when the rows do not fit, never scrolls horizontally, and moves the drawn rows with a
// blit when a row comes at the top.
class ListBox : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // The source outlives the list (or is replaced first); null is an empty list.
    ListBox(QWidget* parent, RowSource* source);
    ~ListBox() override;

    std::size_t Count() const { return m_source != nullptr ? m_source->Count() : 0; }
    // Row index < Count(): its bytes, whether they are UTF-8 and its tag.
    RowRef Row(std::size_t index) const { return m_source->Row(index); }
    SharedText Item(std::size_t index) const { return Row(index).text; }
    void SetTag(std::size_t index, uint32_t tag) { m_source->SetTag(index, tag); }
    RowSource* Source() const { return m_source; }
    // Reads every row anew, as after RowsReset.
    void SetSource(RowSource* source);

    // A row's text as it is drawn: valid UTF-8 as UTF-8, any other by the font's character set;
    // at most its first maxBytes bytes (never cut inside a UTF-8 character).
    QString DisplayText(std::size_t index, std::size_t maxBytes = SIZE_MAX) const;
    // Changes whenever rows are added, removed, moved or changed: what was known of the rows by
    // their numbers holds while it stays.
    uint64_t RowsVersion() const { return m_rowsVersion; }
    // What a screen reader says of a row beside its text: the painter's description of it.
    QString DescribeItem(std::size_t index) const;

    // What the owner changed in the source, said right after the change: the last row is new;
    // a row came at the top (the rows drawn move down with a blit, the selection stays on its
    // row); row index went (the rows after it move up); a row moved; the rows from first on
    // changed; the last rows went; every row may have changed (the selection goes, the view keeps
    // its place where it still can).
    void RowAdded();
    void RowInsertedAtTop();
    void RowRemoved(std::size_t index);
    void RowMoved(std::size_t from, std::size_t to);
    void RowsChanged(std::size_t first);
    // The rows from count on went (the last ones); the rows above stay where they are drawn.
    void RowsCut(std::size_t count);
    void RowsReset();

    int ItemHeight() const { return m_itemHeight; }
    // A height of 0 or less is never applied. The rows, the first visible row and the
    // selection stay.
    void SetItemHeight(int height);

    // The current row, -1 when no row is selected; setting it selects that row alone.
    void SetItemIndex(int64_t index);
    // Moves the current row and selects every row from the selection's anchor (the row last
    // set by SetItemIndex) to it, as Shift with the keys or a click does.
    void ExtendSelection(int64_t index);
    // The selected rows: from first to last, both included; none when first is -1.
    struct Selection
    {
        int64_t first = -1;
        int64_t last = -1;
    };
    Selection Selected() const;
    bool IsSelected(int64_t index) const;
    // The selected rows' text as they are drawn, one a line (a line feed between two), to the
    // clipboard (Ctrl+C).
    void CopySelection();
    int64_t TopIndex() const;
    int VisibleRows() const;

    // The list's own height as set; the widget itself never grows past what can be seen (the
    // virtual desktop's height). The rows that fit the list's own height need no scroll bar.
    // Its parent shows `shown` pixels of it from its top: a list taller than that shows its last
    // rows instead. It then hangs from that line of its parent, as many whole rows tall as it takes
    // to fill it (the parent cuts off what is above its top), scrolled so that its last row is its
    // bottom row, and stays so as rows come and go; it shows no scroll bar.
    int32_t ListHeight() const { return m_height; }
    void SetListHeight(int32_t height, int32_t shown = INT32_MAX);
    void SetListWidth(int32_t width);

    // The list font; its character set decodes the rows that are not UTF-8.
    const FontSpec& Font() const { return m_font; }
    void SetFont(const FontSpec& font);
    int Charset() const { return m_font.charset; }

    // The border: none, or the sunken client edge.
    void SetSunkenEdge(bool sunken);

    // Draws each row that must be drawn, after the canvas has been prepared; with none, a row
    // is its text in the canvas's colours. The painter outlives the list (or is replaced first).
    void SetPainter(RowPainter* painter) { m_painter = painter; }

    int64_t ItemIndex() const { return m_itemIndex; }

    // The row whose rectangle holds a point of the viewport, or -1.
    int64_t RowAt(const QPoint& pos) const;

    // Test seam: the pacer of the rows' repaints, to drive its clock.
    FramePacer& RepaintPacer() { return m_repaintPacer; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    static constexpr std::size_t NoChangedRow = SIZE_MAX;

    // A paint that shows the rows where they are now drops a pending blit of them, and asks for
    // what it leaves out to be painted afresh.
    void DropShiftedRows(const QRegion& painted);
    void PaintRows(QPainter& painter, const QRect& area);
    void DrawRow(QPainter& painter, int64_t index, const QRect& rect, const QColor& background);
    void ReportPaintFailure();

    // Moves the current row into view, repaints the selection and tells a screen reader.
    void CurrentRowChanged();
    void TellCurrentRow();
    void ScheduleLayout();
    void LayOut();
    void UpdateScrollRange();
    // A row was inserted (rows = 1) or removed (rows = -1) at index: the rows after it moved by
    // one. When that is at or above the first visible row, every visible row moved, and the
    // repaint scrolls the drawn rows (a blit) and draws only the rows it uncovers.
    void RowsShifted(std::size_t index, int rows);
    void ScrollDrawnRows(int64_t rows);
    // For a list that shows its last rows: the first visible row that shows the last row at the
    // bottom; moving the first visible row (clamped to that) without a repaint, which returns
    // how far it moved; and the move to the last rows, counted as a move of the rows drawn.
    int64_t LastFirstVisibleRow() const;
    int64_t SetFirstVisibleRow(int64_t row);
    void FollowLastRow();
    // Gives the list the place and the kind of view that its height and what is shown of it ask
    // for (SetListHeight).
    void ApplyPlace();
    // Changed rows are drawn at most once a frame (FramePacer): a burst of messages costs one
    // repaint a frame, not one per message.
    void RepaintChangedRows();
    void RepaintFrom(std::size_t first);

    RowSource* m_source = nullptr;
    RowPainter* m_painter = nullptr;
    uint64_t m_rowsVersion = 0;
    int m_itemHeight = 16;
    int64_t m_itemIndex = -1;
    int64_t m_anchorIndex = -1; // where a Shift selection starts; -1 with no selection
    int32_t m_height = 0;
    bool m_showsLastRows = false;
    // The place SetListHeight asks for, and whether it waits for the paced repaint.
    int m_placeTop = 0;
    int m_placeHeight = 0;
    bool m_placeLastRows = false;
    bool m_placePending = false;
    FontSpec m_font;
    std::size_t m_changedFrom = NoChangedRow;
    int64_t m_shiftedRows = 0; // how far the visible rows moved since the last repaint
    bool m_barNeeded = false;  // the range came to need the scroll bar since the last repaint
    std::exception_ptr m_paintFailure; // the first failure of a row's drawing, not yet reported
    bool m_paintFailureReport = false; // its report is on its way, or its box is open
    QTimer m_layoutTimer;
    FramePacer m_repaintPacer;
};

} // namespace tovrelin
