// The kit's events: handlers connected through ConnectGuarded fail into one error box each, the
// next handler and the next event still run, and a failing close handler abandons the close.
#include "WidgetTestSupport.h"

#include "core/Errors.h"
#include "widgets/Chrome.h"
#include "widgets/Controls.h"
#include "widgets/Dialogs.h"
#include "widgets/Form.h"
#include "widgets/Guard.h"
#include "widgets/PopupMenu.h"
#include "widgets/Timer.h"

#include <QAction>
#include <QPoint>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tovrelin::test {
namespace {

using Handler = std::function<void()>;

// One of every kind of sender the windows connect to.
struct Kit
{
    // This body runs once the members are built and before a test connects a handler. The first
    // test compares the caption of its error box with this text.
    Kit() { SetErrorCaption("Tovrelin"); }
    // SetTestAnswer is static, so the answer installed by the font chooser case would outlast its
    // kit. Clearing it here keeps it out of the next case.
    ~Kit() { FontDialog::SetTestAnswer(nullptr); }

    // Declared first because the menus, the button and the drag mover are built from it. Being
    // built first, it is also destroyed last.
    Form form{"Events"};
    Timer timer;
    PopupMenu emptyMenu{&form};
    PopupMenu menu{&form};
    // Must stay below menu, since members are initialised in the order of their declaration and
    // this one calls into menu.
    QAction* item = menu.AddItem("Item");
    Button button{form.Client(), 0, 0, 75, 25, "Button"};
    DragMover drag{form};
    FontDialog fonts;
};

// Both functions are plain pointers, so the lambdas in the table can capture nothing and reach
// their sender only through the kit they are given.
struct EventCase
{
    const char* event;
    void (*connect)(Kit& kit, const Handler& handler);
    void (*raise)(Kit& kit);
};

const EventCase EventCases[] = {
    {"a timer's countdown",
     [](Kit& kit, const Handler& h) { ConnectGuarded(&kit.timer, &Timer::Fired, &kit.form, h); },
     [](Kit& kit) { kit.timer.Fire(); }},
    {"a menu's opening",
     [](Kit& kit, const Handler& h) {
         ConnectGuarded(&kit.emptyMenu, &PopupMenu::Opening, &kit.form, h);
     },
     [](Kit& kit) { kit.emptyMenu.Popup(QPoint(0, 0)); }},
    {"a menu item",
     [](Kit& kit, const Handler& h) {
         ConnectGuarded(kit.item, &QAction::triggered, &kit.form, h);
     },
     [](Kit& kit) { kit.item->trigger(); }},
    {"a button's click",
     [](Kit& kit, const Handler& h) {
         ConnectGuarded(&kit.button, &Button::clicked, &kit.form, h);
     },
     [](Kit& kit) { kit.button.click(); }},
    {"a form's activation",
     [](Kit& kit, const Handler& h) { ConnectGuarded(&kit.form, &Form::Activated, &kit.form, h); },
     [](Kit& kit) { kit.form.FocusArrived(); }},
    {"a press to drag",
     [](Kit& kit, const Handler& h) {
         ConnectGuarded(&kit.drag, &DragMover::Pressed, &kit.form, h);
     },
     [](Kit& kit) { kit.drag.MouseDown(MouseButton::Left, 1, 1); }},
    // The chooser's Apply reaches the dialog's handlers through a guarded handler of its own.
    {"a font chooser's Apply",
     [](Kit& kit, const Handler& h) {
         ConnectGuarded(&kit.fonts, &FontDialog::Applied, &kit.form, h);
     },
     [](Kit& kit) {
         // The answer presses Apply on the chooser it is handed, so Applied is raised from inside
         // Execute, on the same call path as the raise.
         FontDialog::SetTestAnswer([](FontChooser& chooser) {
             chooser.PressApply();
             return false;
         });
         kit.fonts.Execute();
     }},
};

// Each case gets a fresh kit with two handlers on one event, raised twice. Only the first
// handler's first run throws, which shows both that the failure stays inside its own handler and
// that the connection survives it.
TEST(Events, AFailingHandlerShowsOneBoxAndTheNextHandlerAndEventStillRun)
{
    for (const EventCase& c : EventCases) {
        SCOPED_TRACE(c.event);
        // Declared before the kit, so it is still there to record while the kit is being
        // destroyed.
        MessageBoxes boxes;
        Kit kit;
        std::vector<std::string> ran;
        c.connect(kit, [&] {
            ran.push_back("first");
            // The size is 1 only in the very first run. On the second raise the list already holds
            // "first" and "second", so this push makes it 3 and nothing is thrown.
            if (ran.size() == 1)
                throw Error("The handler failed");
        });
        c.connect(kit, [&] { ran.push_back("second"); });

        c.raise(kit);
        EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
        // The thrown text has no full stop, but the box's text ends with one.
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"The handler failed."});
        EXPECT_EQ(boxes.captions, std::vector<std::string>{"Tovrelin"});

        c.raise(kit);
        EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "first", "second"}));
        EXPECT_EQ(boxes.texts.size(), 1u);
    }
}

// The drag begins only after its press's handlers have run, and not when one of them failed.
TEST(Events, APressWhoseHandlerFailsStartsNoDrag)
{
    MessageBoxes boxes;
    Kit kit;
    int presses = 0;
    ConnectGuarded(&kit.drag, &DragMover::Pressed, &kit.form, [&] {
        // Checked inside the handler on both presses, so it also covers the press that does lead
        // to a drag.
        EXPECT_FALSE(kit.drag.Dragging());
        if (++presses == 1)
            throw Error("No drag");
    });
    kit.drag.MouseDown(MouseButton::Left, 1, 1);
    EXPECT_FALSE(kit.drag.Dragging());
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"No drag."});
    // The second press brings presses to 2, so the handler returns normally and the drag may
    // begin. The box count stays at 1.
    kit.drag.MouseDown(MouseButton::Left, 1, 1);
    EXPECT_TRUE(kit.drag.Dragging());
    EXPECT_EQ(boxes.texts.size(), 1u);
}

// The form must be shown first, so that isVisible can tell an abandoned close from one that went
// through.
TEST(Events, AFailingCloseHandlerAbandonsTheCloseOnce)
{
    MessageBoxes boxes;
    Kit kit;
    std::vector<std::string> ran;
    ConnectGuarded(&kit.form, &Form::Closing, &kit.form, [&] {
        ran.push_back("first");
        if (ran.size() == 1)
            throw Error("Not now");
    });
    // Runs even though the handler before it has already failed and so decided against the close.
    ConnectGuarded(&kit.form, &Form::Closing, &kit.form, [&] { ran.push_back("second"); });
    kit.form.ShowAndActivate();
    ASSERT_TRUE(kit.form.isVisible());

    // QWidget::close returns false when the close event is refused, and the window then stays
    // visible.
    EXPECT_FALSE(kit.form.close());
    EXPECT_TRUE(kit.form.isVisible());
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Not now."});

    // The earlier failure must not linger. This time the first handler finds three entries, throws
    // nothing, and the close succeeds.
    EXPECT_TRUE(kit.form.close());
    EXPECT_FALSE(kit.form.isVisible());
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "first", "second"}));
    EXPECT_EQ(boxes.texts.size(), 1u);
}

// Only the closing form's own handlers decide: another sender's handler that fails while the
// close handler runs shows its box, and the close goes on.
TEST(Events, AnotherSendersFailureDuringTheCloseKeepsTheClose)
{
    MessageBoxes boxes;
    Kit kit;
    ConnectGuarded(&kit.timer, &Timer::Fired, &kit.form, [] { throw Error("Timer failed"); });
    // Fire runs the failing timer handler in the middle of the close. Its exception is caught at
    // the timer's own connection, so this handler returns normally.
    ConnectGuarded(&kit.form, &Form::Closing, &kit.form, [&] { kit.timer.Fire(); });
    kit.form.ShowAndActivate();
    ASSERT_TRUE(kit.form.isVisible());

    EXPECT_TRUE(kit.form.close());
    EXPECT_FALSE(kit.form.isVisible());
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Timer failed."});
}

} // namespace
} // namespace tovrelin::test
