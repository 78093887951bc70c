// AccessibleFactory: the kit's own accessible objects for its forms and lists.
#include "widgets/AccessibleFactory.h"

#include "widgets/Announcer.h"
#include "widgets/ListBox.h"
#include "widgets/ListBoxAccessible.h"

#include <QAccessibleWidget>

namespace tovrelin {

namespace {

// A form: a window whose children are its widgets, then its announcements.
class FormAccessible final : public QAccessibleWidget
{
public:
    explicit FormAccessible(QWidget* form) : QAccessibleWidget(form, QAccessible::Window) {}

    // Widgets come first and announcements after them; child and indexOfChild must keep to the
    // same numbering.
    int childCount() const override { return QAccessibleWidget::childCount() + Notes(); }
    QAccessibleInterface* child(int index) const override
    {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets)
            return QAccessibleWidget::child(index);
        // With 4 widgets, index 6 asks the announcer for its note 2. An index past the last note
        // gives null, because At checks its range.
        const Announcer* announcer = Announcer::Of(widget());
        return announcer != nullptr ? announcer->At(index - widgets) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child != nullptr && child->role() == QAccessible::Notification) {
            const Announcer* announcer = Announcer::Of(widget());
            const int note = announcer != nullptr ? announcer->IndexOf(child) : -1;
            // A missing note must stay -1: added to 4 widgets it would give 3, the index of the
            // last widget.
            return note < 0 ? -1 : QAccessibleWidget::childCount() + note;
        }
        return QAccessibleWidget::indexOfChild(child);
    }

private:
    int Notes() const
    {
        const Announcer* announcer = Announcer::Of(widget());
        return announcer != nullptr ? announcer->Count() : 0;
    }
};

// Qt tries an object's own class name first and then those of its base classes, so a class derived
// from Form is matched when its base's name comes round.
QAccessibleInterface* KitInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String("tovrelin::ListBox"))
        return new ListBoxAccessible(static_cast<ListBox*>(object));
    if (className == QLatin1String("tovrelin::Form"))
        return new FormAccessible(static_cast<QWidget*>(object));
    // Null means "not ours" and lets Qt go on looking.
    return nullptr;
}

} // namespace

void InstallAccessibleFactory()
{
    // The initialiser of a local static runs on the first call only, so later calls do nothing.
    static const bool installed = [] {
        QAccessible::installFactory(KitInterface);
        return true;
    }();
    (void)installed;
}

} // namespace tovrelin
