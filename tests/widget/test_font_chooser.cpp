// The font chooser stays on the screen whatever size is typed into it.
#include "WidgetTestSupport.h"

#include "widgets/Dialogs.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QIntValidator>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace tovrelin::test {
namespace {

QLineEdit* SizeField(FontChooser& chooser)
{
    for (QLineEdit* edit : chooser.findChildren<QLineEdit*>())
        if (qobject_cast<const QIntValidator*>(edit->validator()) != nullptr)
            return edit;
    return nullptr;
}

// The sample shows the typed size, but neither it nor the chooser's buttons leave the screen.
TEST(FontChooser, TheLargestSizeKeepsTheChooserOnTheScreen)
{
    for (const char* typed : {"999999", "2000", "72"}) {
        SCOPED_TRACE(typed);
        FontSpec font;
        font.name = "DejaVu Sans";
        font.SetPoints(12);
        FontChooser chooser(font, nullptr);
        chooser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
        QLineEdit* size = SizeField(chooser);
        ASSERT_NE(size, nullptr);
        size->selectAll();
        QTest::keyClicks(size, QString::fromLatin1(typed));
        ASSERT_EQ(chooser.Points(), std::stoi(typed));
        // The layouts take the new sample in, from the sample up to the chooser, as the event
        // loop would.
        for (int level = 0; level < 4; ++level)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        chooser.layout()->activate();
        QCoreApplication::processEvents();

        const QRect screen = chooser.screen()->availableGeometry();
        EXPECT_LE(chooser.frameGeometry().width(), screen.width());
        EXPECT_LE(chooser.frameGeometry().height(), screen.height());
        EXPECT_LE(chooser.minimumSize().width(), screen.width());
        EXPECT_LE(chooser.minimumSize().height(), screen.height());
        auto* buttons = chooser.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        for (QAbstractButton* button : buttons->buttons()) {
            const QRect where(button->mapToGlobal(QPoint(0, 0)), button->size());
            EXPECT_TRUE(screen.contains(where))
                << button->text().toStdString() << " at " << where.x() << "," << where.y();
        }
    }
}

} // namespace
} // namespace tovrelin::test
