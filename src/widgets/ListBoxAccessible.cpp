// ListBoxAccessible: a list's accessible object: a list whose items are its rows, made lazily.
#include "widgets/ListBoxAccessible.h"

#include "widgets/ListBox.h"

#include <QPointer>

#include <climits>

namespace tovrelin {

namespace {

// Presents a list's rows to a screen reader as child items, built on request and looked up by row
// number. child() creates an item, registers it with Qt and keeps the id, so asking again for the
// same row returns the same object. Each item carries the rows version it was made under: once the
// list's version differs the item reports itself invalid, and the next child() call for an
// existing row deletes the whole batch. Registered items sit in Qt's accessibility cache and are
// released there by id.
class RowAccessible final : public QAccessibleInterface
{
public:
    RowAccessible(ListBox* list, int index) : m_list(list), m_index(index)
    {
        m_rowsVersion = list->RowsVersion();
    }

    ListBox* List() const { return m_list; }
    int Index() const { return m_index; }

    // The null test comes first because the list may be destroyed before the item. The cast relies
    // on child() never making an item with a negative index.
    bool isValid() const override
    {
        return m_list != nullptr && m_list->RowsVersion() == m_rowsVersion &&
               static_cast<std::size_t>(m_index) < m_list->Count();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        return m_list != nullptr ? m_list->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_list.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const auto row = static_cast<std::size_t>(m_index);
        if (t == QAccessible::Name)
            return m_list->DisplayText(row, ListBoxAccessible::NameBytes);
        if (t == QAccessible::Description)
            return m_list->DescribeItem(row);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QWidget* view = m_list->viewport();
        // With row 12, first visible row 10 and a height of 16, top is 32. The product is 64-bit,
        // so a row far from the view is rejected below before top is narrowed to int.
        const int64_t top = (m_index - m_list->TopIndex()) * int64_t{m_list->ItemHeight()};
        if (top < -m_list->ItemHeight() || top > view->height())
            return {};
        return {view->mapToGlobal(QPoint(0, static_cast<int>(top))),
                QSize(view->width(), m_list->ItemHeight())};
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.selectable = true;
        state.focusable = true;
        // A stale item must stop here, as m_list may be null.
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const bool current = m_list->ItemIndex() == m_index;
        state.selected = current;
        state.focused = current && m_list->hasFocus();
        const int64_t first = m_list->TopIndex();
        // With first row 10 and 5 visible rows, rows 10 to 14 count as on screen. The floor of 1
        // keeps the first row on screen even when no row is counted as visible.
        if (m_index < first || m_index >= first + std::max(m_list->VisibleRows(), 1))
            state.offscreen = true;
        return state;
    }

private:
    QPointer<ListBox> m_list;
    int m_index;
    uint64_t m_rowsVersion;
};

} // namespace

ListBoxAccessible::ListBoxAccessible(ListBox* list)
    : QAccessibleWidget(list, QAccessible::List), m_rowsVersion(list->RowsVersion())
{}

// The items have no QObject whose destruction would make Qt drop them, so each is deleted by its
// id.
ListBoxAccessible::~ListBoxAccessible()
{
    for (const auto& [index, id] : m_items)
        QAccessible::deleteAccessibleInterface(id);
}

ListBox* ListBoxAccessible::List() const
{
    return static_cast<ListBox*>(widget());
}

// Pointers to items handed out earlier dangle once this has deleted them.
void ListBoxAccessible::ForgetStaleItems() const
{
    const uint64_t version = List()->RowsVersion();
    if (version == m_rowsVersion)
        return;
    m_rowsVersion = version;
    for (const auto& [index, id] : m_items)
        QAccessible::deleteAccessibleInterface(id);
    m_items.clear();
}

// Qt counts children in int, so rows past INT_MAX are left out.
int ListBoxAccessible::childCount() const
{
    return static_cast<int>(std::min<std::size_t>(List()->Count(), INT_MAX));
}

QAccessibleInterface* ListBoxAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // Must run before the lookup: the map is keyed by row number, which may now stand for another
    // row.
    ForgetStaleItems();
    if (const auto found = m_items.find(index); found != m_items.end())
        return QAccessible::accessibleInterface(found->second);
    auto* row = new RowAccessible(List(), index);
    m_items.emplace(index, QAccessible::registerAccessibleInterface(row));
    return row;
}

int ListBoxAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (child == nullptr || child->role() != QAccessible::ListItem || !child->isValid())
        return -1;
    const auto* row = static_cast<const RowAccessible*>(child);
    // An item of another list passes the checks above, so its owner is compared too.
    return row->List() == List() ? row->Index() : -1;
}

QAccessibleInterface* ListBoxAccessible::childAt(int x, int y) const
{
    const QWidget* view = List()->viewport();
    const int64_t row = List()->RowAt(view->mapFromGlobal(QPoint(x, y)));
    return row >= 0 && row < INT_MAX ? child(static_cast<int>(row)) : nullptr;
}

QString ListBoxAccessible::text(QAccessible::Text t) const
{
    return QAccessibleWidget::text(t);
}

} // namespace tovrelin
