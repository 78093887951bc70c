// ListBoxAccessible: a list's accessible object: a list whose items are its rows, made lazily.
#pragma once

#include <QAccessibleWidget>

#include <unordered_map>

namespace tovrelin {

class ListBox;

// The rows are items in the list's order, each named by its text as it is drawn (its first
// NameBytes bytes) and described by its painter (ListBox::DescribeItem). An item is made only when
// a reader asks for it, and is kept while the rows stay as they are (ListBox::RowsVersion); a
// change of the rows lets the items made go, so a list of a million rows costs nothing more
// than the rows a reader asked for.
class ListBoxAccessible final : public QAccessibleWidget
{
public:
    static constexpr std::size_t NameBytes = 4096;

    explicit ListBoxAccessible(ListBox* list);
    ~ListBoxAccessible() override;

    ListBox* List() const;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;

private:
    void ForgetStaleItems() const;

    mutable std::unordered_map<int, QAccessible::Id> m_items;
    mutable uint64_t m_rowsVersion = 0;
};

} // namespace tovrelin
