// ListBox: an owner-drawn list of byte-string rows of one height.
#include "widgets/ListBox.h"

#include "core/TextCodec.h"
#include "widgets/Guard.h"
#include "widgets/QtValues.h"
#include "widgets/Screen.h"
#include "widgets/StorePixels.h"

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

namespace tovrelin {

namespace {

// Never more bytes than can reach the given width: four per pixel covers any character of
// UTF-8 or of a code page that is drawn at least one pixel wide.
std::string_view VisiblePrefix(std::string_view bytes, int width, bool utf8)
{
    const std::size_t budget = 4 * static_cast<std::size_t>(std::max(width, 0) + 64);
    if (bytes.size() <= budget)
        return bytes;
    std::size_t cut = budget;
    if (utf8)
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
            --cut; // never cut inside a character
    return bytes.substr(0, cut);
}

// A scroll bar that repaints only when what it shows changes: a range that grows by a row while
// the slider keeps its place and size (a long list) costs no repaint. A range that changes with
// every message is looked at, and repainted if need be, at most once a frame; a scroll follows
// at once.
class QuietScrollBar final : public QScrollBar
{
public:
    QuietScrollBar() : QScrollBar(Qt::Vertical), m_repaintPacer([this] { RepaintIfChanged(); }) {}

protected:
    void sliderChange(SliderChange change) override
    {
        if (change == SliderValueChange)
            RepaintIfChanged();
        else
            m_repaintPacer.Request();
    }

private:
    void RepaintIfChanged()
    {
        const Look look = CurrentLook();
        if (m_look && *m_look == look)
            return;
        m_look = look;
        update();
    }

    struct Look
    {
        QRect slider;
        bool atMinimum;
        bool atMaximum;
        bool operator==(const Look&) const = default;
    };

    Look CurrentLook() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                        this),
                value() == minimum(), value() == maximum()};
    }

    std::optional<Look> m_look;
    FramePacer m_repaintPacer;
};

} // namespace

void Canvas::SetTextColor(int32_t colour)
{
    m_text = ToQtColor(colour);
}

void Canvas::FillRect(const QRect& rect)
{
    m_painter.fillRect(rect, m_fill);
}

void Canvas::TextRect(const QRect& rect, std::string_view bytes, bool validUtf8)
{
    if (bytes.empty())
        return;
    const std::string_view shown = VisiblePrefix(bytes, rect.width(), validUtf8);
    const std::u16string text = DecodeForDisplay(shown, validUtf8, m_charset);
    m_painter.save();
    m_painter.setClipRect(rect);
    m_painter.setPen(m_text);
    const QFontMetrics metrics = m_painter.fontMetrics();
    m_painter.drawText(QPoint(rect.left(), rect.top() + metrics.ascent()),
                       QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    m_painter.restore();
}

ListBox::ListBox(QWidget* parent, RowSource* source)
    : QAbstractScrollArea(parent), m_source(source),
      m_repaintPacer([this] { RepaintChangedRows(); })
{
    setVerticalScrollBar(new QuietScrollBar);
    // Once the events already queued have been handled: one layout for a burst of rows.
    m_layoutTimer.setSingleShot(true);
    m_layoutTimer.setInterval(0);
    // In the program's own loop the layout runs before the loop next waits, without a turn of
    // its own; the timer serves loops that never wait.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            [this] {
                if (m_layoutTimer.isActive()) {
                    m_layoutTimer.stop();
                    LayOut();
                }
            });
    connect(&m_layoutTimer, &QTimer::timeout, this, &ListBox::LayOut);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(1);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::black);
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Rows hang from the top: a list that grows (or is wider) paints only what it uncovers,
    // and a list grown past the window that holds it paints nothing.
    viewport()->setAttribute(Qt::WA_StaticContents);
}

ListBox::~ListBox() = default;

QString ListBox::DisplayText(std::size_t index, std::size_t maxBytes) const
{
    const RowRef row = Row(index);
    std::string_view bytes = row.text.View();
    if (bytes.size() > maxBytes) {
        std::size_t cut = maxBytes;
        if (row.utf8)
            while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
                --cut;
        bytes = bytes.substr(0, cut);
    }
    const std::u16string text = DecodeForDisplay(bytes, row.utf8, m_font.charset);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QString ListBox::DescribeItem(std::size_t index) const
{
    return m_painter != nullptr ? m_painter->DescribeRow(index) : QString();
}

void ListBox::SetSource(RowSource* source)
{
    m_source = source;
    RowsReset();
}

void ListBox::RowAdded()
{
    RowsChanged(Count() - 1);
}

void ListBox::RowInsertedAtTop()
{
    if (m_itemIndex >= 0) {
        ++m_itemIndex; // the selection stays on its rows
        ++m_anchorIndex;
    }
    RowsShifted(0, 1);
}

void ListBox::RowRemoved(std::size_t index)
{
    const auto row = static_cast<int64_t>(index);
    if (m_itemIndex == row || m_anchorIndex == row)
        m_itemIndex = m_anchorIndex = -1;
    if (m_itemIndex > row)
        --m_itemIndex;
    if (m_anchorIndex > row)
        --m_anchorIndex;
    RowsShifted(index, -1);
}

void ListBox::RowMoved(std::size_t from, std::size_t to)
{
    RowsChanged(std::min(from, to));
}

void ListBox::RowsCut(std::size_t count)
{
    if (std::max(m_itemIndex, m_anchorIndex) >= static_cast<int64_t>(count))
        m_itemIndex = m_anchorIndex = -1;
    RowsChanged(count);
}

void ListBox::RowsReset()
{
    m_itemIndex = m_anchorIndex = -1;
    m_shiftedRows = 0;
    RowsChanged(0);
    // Whatever was drawn may be gone: the view is painted whole, where the range leaves it.
    UpdateScrollRange();
    viewport()->update();
}

void ListBox::SetItemHeight(int height)
{
    if (height <= 0 || height == m_itemHeight)
        return;
    const int64_t top = TopIndex();
    m_itemHeight = height;
    UpdateScrollRange();
    verticalScrollBar()->setValue(static_cast<int>(top));
    viewport()->update();
}

void ListBox::SetItemIndex(int64_t index)
{
    if (index < -1 || index >= static_cast<int64_t>(Count()))
        index = -1;
    if (index == m_itemIndex && index == m_anchorIndex)
        return;
    m_itemIndex = m_anchorIndex = index;
    CurrentRowChanged();
}

void ListBox::ExtendSelection(int64_t index)
{
    if (index < 0 || index >= static_cast<int64_t>(Count()))
        return;
    if (m_anchorIndex < 0)
        m_anchorIndex = index;
    if (index == m_itemIndex)
        return;
    m_itemIndex = index;
    CurrentRowChanged();
}

void ListBox::CurrentRowChanged()
{
    const int64_t index = m_itemIndex;
    if (index >= 0 && !m_showsLastRows) {
        const int64_t top = TopIndex();
        if (index < top)
            verticalScrollBar()->setValue(static_cast<int>(index));
        else if (index >= top + std::max(VisibleRows(), 1))
            verticalScrollBar()->setValue(static_cast<int>(index - std::max(VisibleRows(), 1) + 1));
    }
    viewport()->update();
    TellCurrentRow();
}

void ListBox::TellCurrentRow()
{
    // A screen reader follows the focus to the current row and reads it.
    if (!QAccessible::isActive() || !hasFocus() || m_itemIndex < 0 || m_itemIndex > INT_MAX)
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
    if (QAccessibleInterface* row =
            list != nullptr ? list->child(static_cast<int>(m_itemIndex)) : nullptr) {
        QAccessibleEvent focus(row, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

ListBox::Selection ListBox::Selected() const
{
    if (m_itemIndex < 0)
        return {};
    return {std::min(m_itemIndex, m_anchorIndex), std::max(m_itemIndex, m_anchorIndex)};
}

bool ListBox::IsSelected(int64_t index) const
{
    const Selection selection = Selected();
    return selection.first >= 0 && index >= selection.first && index <= selection.last;
}

void ListBox::CopySelection()
{
    const Selection selection = Selected();
    if (selection.first < 0)
        return;
    QString text;
    for (int64_t i = selection.first; i <= selection.last; ++i) {
        if (i > selection.first)
            text += QLatin1Char('\n');
        text += DisplayText(static_cast<std::size_t>(i));
    }
    QGuiApplication::clipboard()->setText(text);
}

int64_t ListBox::TopIndex() const
{
    return verticalScrollBar()->value();
}

int ListBox::VisibleRows() const
{
    return viewport()->height() / m_itemHeight;
}

void ListBox::SetListHeight(int32_t height, int32_t shown)
{
    if (height != m_height) {
        m_height = height;
        ScheduleLayout(); // the rows that fit the new height
    }
    m_placeLastRows = height > std::max(shown, 0);
    if (m_placeLastRows) {
        // Whole rows, from the one that the parent's top cuts through down to the last.
        const int64_t rows =
            std::max<int64_t>(1, (static_cast<int64_t>(shown) + m_itemHeight - 1) / m_itemHeight);
        m_placeHeight = static_cast<int>(rows * m_itemHeight);
        m_placeTop = shown - m_placeHeight;
    } else {
        // A child widget taller than the desktop shows nothing more; once that tall, a taller
        // list costs no resize and no repaint.
        m_placeHeight = std::clamp(height, 0, VirtualDesktopSize().height());
        m_placeTop = 0;
    }
    // A shown list that moves, or starts or stops showing its last rows, does so with the paced
    // repaint of its rows: a move repaints the whole view, which draws what came with it too.
    m_placePending = isVisible() && (m_placeLastRows != m_showsLastRows || m_placeTop != y());
    if (m_placePending)
        m_repaintPacer.Request();
    else
        ApplyPlace();
}

void ListBox::ApplyPlace()
{
    m_placePending = false;
    const bool lastRows = m_placeLastRows;
    const QRect place(x(), m_placeTop, width(), m_placeHeight);
    if (lastRows != m_showsLastRows) {
        m_showsLastRows = lastRows;
        QScrollBar* bar = verticalScrollBar();
        if (!lastRows && bar->value() != 0) {
            // Back to the first row: the rows drawn move down by as many rows as the view was
            // scrolled, which the paced repaint accounts for like any other move of the rows.
            m_shiftedRows += bar->value();
            const bool wasBlocked = bar->blockSignals(true);
            bar->setValue(0);
            bar->blockSignals(wasBlocked);
        }
        setVerticalScrollBarPolicy(lastRows ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        ScheduleLayout();
    }
    if (place != geometry()) {
        setGeometry(place);
        if (m_showsLastRows)
            FollowLastRow(); // with the repaint that the move or the new size brings
        ScheduleLayout();
    }
}

void ListBox::SetListWidth(int32_t width)
{
    resize(std::max(width, 0), height());
}

void ListBox::SetFont(const FontSpec& font)
{
    m_font = font;
    const QFont qfont = ToQFont(font);
    setFont(qfont);
    viewport()->setFont(qfont);
    viewport()->update();
}

void ListBox::SetSunkenEdge(bool sunken)
{
    setFrameShape(sunken ? QFrame::StyledPanel : QFrame::NoFrame);
    setFrameShadow(sunken ? QFrame::Sunken : QFrame::Plain);
    setLineWidth(sunken ? 2 : 0);
}

int64_t ListBox::RowAt(const QPoint& pos) const
{
    if (pos.y() < 0)
        return -1;
    const int64_t row = TopIndex() + pos.y() / m_itemHeight;
    return row < static_cast<int64_t>(Count()) ? row : -1;
}

void ListBox::RowsChanged(std::size_t first)
{
    ++m_rowsVersion;
    m_changedFrom = std::min(m_changedFrom, first);
    ScheduleLayout();
}

void ListBox::RowsShifted(std::size_t index, int rows)
{
    ++m_rowsVersion;
    // A change still to be drawn follows its rows to their new numbers.
    if (m_changedFrom != NoChangedRow && m_changedFrom > index)
        m_changedFrom = rows > 0 ? m_changedFrom + static_cast<std::size_t>(rows)
                                 : std::max(index, m_changedFrom - 1);
    if (static_cast<int64_t>(index) <= TopIndex())
        m_shiftedRows += rows - (m_showsLastRows ? SetFirstVisibleRow(TopIndex() + rows) : 0);
    else
        m_changedFrom = std::min(m_changedFrom, index);
    ScheduleLayout();
}

int64_t ListBox::LastFirstVisibleRow() const
{
    return std::max<int64_t>(0, static_cast<int64_t>(Count()) - std::max(VisibleRows(), 1));
}

int64_t ListBox::SetFirstVisibleRow(int64_t row)
{
    // The scroll area does not hear of it: it would repaint the whole view.
    QScrollBar* bar = verticalScrollBar();
    const int64_t last = std::min<int64_t>(LastFirstVisibleRow(), INT32_MAX);
    const int before = bar->value();
    const bool wasBlocked = bar->blockSignals(true);
    bar->setPageStep(std::max(VisibleRows(), 1));
    bar->setRange(0, static_cast<int>(last));
    bar->setValue(static_cast<int>(std::clamp<int64_t>(row, 0, last)));
    bar->blockSignals(wasBlocked);
    return static_cast<int64_t>(bar->value()) - before;
}

void ListBox::FollowLastRow()
{
    // The rows drawn move up by as many rows as the view moves down.
    m_shiftedRows -= SetFirstVisibleRow(LastFirstVisibleRow());
}

void ListBox::ScheduleLayout()
{
    // A timer rather than a posted call: it asks nothing of the event loop's wake-up.
    if (!m_layoutTimer.isActive())
        m_layoutTimer.start();
}

void ListBox::LayOut()
{
    UpdateScrollRange();
    if (m_changedFrom != NoChangedRow || m_shiftedRows != 0)
        m_repaintPacer.Request();
}

void ListBox::RepaintChangedRows()
{
    if (std::exchange(m_barNeeded, false)) {
        // The scroll area shows the bar for the range it has now, and narrows the view.
        QEvent layout(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(this, &layout);
    }
    if (m_placePending) {
        const int top = y();
        ApplyPlace();
        if (y() != top) {
            // The list moved: it is painted whole, with every row where it is now.
            m_shiftedRows = 0;
            m_changedFrom = NoChangedRow;
            return;
        }
    }
    if (m_showsLastRows)
        FollowLastRow();
    const int64_t shifted = std::exchange(m_shiftedRows, 0);
    const std::size_t first = std::exchange(m_changedFrom, NoChangedRow);
    // Rows redrawn from the top of the view anyway are not worth a blit.
    if (first == NoChangedRow || static_cast<int64_t>(first) > TopIndex())
        ScrollDrawnRows(shifted);
    RepaintFrom(first);
}

void ListBox::ScrollDrawnRows(int64_t rows)
{
    QWidget* view = viewport();
    if (rows == 0 || !view->isVisible())
        return;
    const int64_t shift = rows * static_cast<int64_t>(m_itemHeight);
    if (shift >= view->height() || -shift >= view->height()) {
        view->update(); // nothing drawn stays in view
        return;
    }
    StorePixels* pixels = StorePixels::Of(window());
    // A list that sizes its window, and is not yet as tall as the screen, resizes the window
    // with its rows: its rows move in the window's own copy, which keeps them across resizes.
    // A list that shows its last rows fills a window that keeps its size.
    if (pixels != nullptr && !m_showsLastRows && m_height > 0 &&
        m_height < VirtualDesktopSize().height()) {
        if (const std::optional<QRect> uncovered =
                pixels->MovePixels(view, static_cast<int>(shift))) {
            // Drawn now, so that the window never shows the moved rows beside a stale strip.
            view->repaint(*uncovered);
            return;
        }
    }
    // The window's backing store copies the rows it holds; only the strip uncovered is drawn.
    if (pixels != nullptr)
        pixels->PrepareBlit();
    view->scroll(0, static_cast<int>(shift));
}

void ListBox::RepaintFrom(std::size_t first)
{
    if (first == NoChangedRow)
        return;
    const int64_t top = TopIndex();
    // A change above the view moves every row in it; one below the view shows nothing.
    const int64_t offset = std::max<int64_t>(0, (static_cast<int64_t>(first) - top) *
                                                    static_cast<int64_t>(m_itemHeight));
    QWidget* view = viewport();
    if (offset >= view->height())
        return;
    view->update(0, static_cast<int>(offset), view->width(),
                 view->height() - static_cast<int>(offset));
}

void ListBox::UpdateScrollRange()
{
    const int64_t count = static_cast<int64_t>(Count());
    const int64_t visible = std::max(VisibleRows(), 1);
    QScrollBar* bar = verticalScrollBar();
    if (m_showsLastRows) {
        // The view goes down to the rows that came with the paced repaint, which draws them: a
        // paint before it shows the rows as they were drawn. It comes up only when rows went.
        m_shiftedRows -= SetFirstVisibleRow(TopIndex());
        return;
    }
    // The rows that fit the list's own height, which may be taller than the widget.
    const int64_t fitting = std::max<int64_t>(
        visible, (static_cast<int64_t>(m_height) - 2 * frameWidth()) / m_itemHeight);
    const int64_t maximum = std::max<int64_t>(0, count - fitting);
    bar->setPageStep(static_cast<int>(visible));
    const int newMaximum = static_cast<int>(std::min<int64_t>(maximum, INT32_MAX));
    // A range that grows leaves the value where it is: the scroll area need not hear of it (it
    // would queue a call to show or hide the bar at every row of a flood). The bar itself still
    // follows (sliderChange). When the grown range first needs the bar, the bar is shown with
    // the next repaint of the rows, not at once: showing it lays out and repaints the window,
    // which would hold up the messages behind this one.
    const bool quiet = bar->minimum() == 0 && newMaximum >= bar->maximum();
    if (quiet && bar->maximum() == 0 && newMaximum > 0) {
        m_barNeeded = true;
        m_repaintPacer.Request();
    }
    const bool wasBlocked = quiet && bar->blockSignals(true);
    bar->setRange(0, newMaximum);
    if (quiet)
        bar->blockSignals(wasBlocked);
}

void ListBox::DropShiftedRows(const QRegion& painted)
{
    if (m_shiftedRows != 0) {
        // The view is painted before its rows' blit: what this paints shows the rows where they
        // are now, so the blit would move them a second time. The blit is dropped, and what this
        // paint leaves out is drawn afresh too (nothing more when it covers the view: asking
        // for it at every paint of a flood would repaint the view at every turn).
        m_shiftedRows = 0;
        const QRegion rest = QRegion(viewport()->rect()) - painted;
        if (!rest.isEmpty())
            viewport()->update(rest);
    }
}

void ListBox::DrawRow(QPainter& painter, int64_t index, const QRect& rect, const QColor& background)
{
    const bool selected = IsSelected(index);
    Canvas canvas(
        painter, m_font.charset, selected ? palette().color(QPalette::Highlight) : background,
        selected ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Text));
    const auto row = static_cast<std::size_t>(index);
    // No box may open while the painter is active: the first failure is kept and reported
    // once the paint has ended; the other rows are drawn all the same.
    try {
        if (m_painter != nullptr) {
            m_painter->DrawRow(row, canvas, rect);
        } else {
            const RowRef ref = Row(row);
            canvas.FillRect(rect);
            canvas.TextRect(rect, ref.text, ref.utf8);
        }
    } catch (...) {
        if (!m_paintFailure)
            m_paintFailure = std::current_exception();
    }
    if (index == m_itemIndex && hasFocus()) {
        QPen pen(Qt::white, 1, Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
    }
}

void ListBox::ReportPaintFailure()
{
    if (const std::exception_ptr failure = std::exchange(m_paintFailure, nullptr))
        HandleException(failure);
    // The repaints the box itself brought fail the same way: they are not reported again.
    m_paintFailure = nullptr;
    m_paintFailureReport = false;
}

void ListBox::paintEvent(QPaintEvent* event)
{
    QElapsedTimer cost;
    cost.start();
    DropShiftedRows(event->region());
    {
        QPainter painter(viewport());
        PaintRows(painter, event->rect());
    }
    if (m_paintFailure && !m_paintFailureReport) {
        m_paintFailureReport = true;
        QMetaObject::invokeMethod(this, &ListBox::ReportPaintFailure, Qt::QueuedConnection);
    }
    // A paint that takes long (most of a screen-tall view, when a flood scrolls it by many rows a
    // frame) puts the next paced repaint off by four times as long: the rows' drawing, and the
    // window system's work that follows it, take no more than a fifth of the thread's time.
    m_repaintPacer.HoldOff(4 * cost.elapsed());
}

void ListBox::PaintRows(QPainter& painter, const QRect& area)
{
    painter.setFont(font());
    const QColor background = palette().color(QPalette::Base);
    const int width = viewport()->width();
    const int64_t top = TopIndex();
    const int64_t first = top + area.top() / m_itemHeight;
    const int64_t last =
        std::min<int64_t>(static_cast<int64_t>(Count()) - 1, top + area.bottom() / m_itemHeight);
    int filledTo = area.top();
    for (int64_t i = first; i <= last; ++i) {
        const QRect rect(0, static_cast<int>((i - top) * m_itemHeight), width, m_itemHeight);
        DrawRow(painter, i, rect, background);
        filledTo = rect.bottom() + 1;
    }
    if (filledTo <= area.bottom())
        painter.fillRect(QRect(area.left(), filledTo, area.width(), area.bottom() - filledTo + 1),
                         background);
}

void ListBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

void ListBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // A click gives the list the keyboard, as Tab would.
        setFocus(Qt::MouseFocusReason);
        const int64_t row = RowAt(event->position().toPoint());
        if (row >= 0 && (event->modifiers() & Qt::ShiftModifier) != 0)
            ExtendSelection(row);
        else if (row >= 0)
            SetItemIndex(row);
    }
    event->accept(); // the press is this list's: it does not travel on to the form
}

void ListBox::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

void ListBox::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void ListBox::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        CopySelection();
        return;
    }
    const int64_t count = static_cast<int64_t>(Count());
    if (count == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int64_t page = std::max(VisibleRows(), 1);
    int64_t index = m_itemIndex;
    switch (event->key()) {
    case Qt::Key_Up:
        index = std::max<int64_t>(0, index - 1);
        break;
    case Qt::Key_Down:
        index = std::min(count - 1, index + 1);
        break;
    case Qt::Key_PageUp:
        index = std::max<int64_t>(0, index - page);
        break;
    case Qt::Key_PageDown:
        index = std::min(count - 1, std::max<int64_t>(index, 0) + page);
        break;
    case Qt::Key_Home:
        index = 0;
        break;
    case Qt::Key_End:
        index = count - 1;
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if ((event->modifiers() & Qt::ShiftModifier) != 0)
        ExtendSelection(index);
    else
        SetItemIndex(index);
}

void ListBox::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update(); // the current row's focus frame
    TellCurrentRow();
}

void ListBox::scrollContentsBy(int, int)
{
    viewport()->update();
}

} // namespace tovrelin
