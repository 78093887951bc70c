// The settings dialog's Save refuses a port, an address or an opacity that cannot be used:
// the box, and the dialog, the running program and the settings file as they were.
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "core/Settings.h"
#include "ui/LogWindow.h"
#include "ui/SettingsDialog.h"
#include "ui/TickerWindow.h"

#include <QTest>

#include <gtest/gtest.h>

namespace tovrelin::test {
namespace {

// One unusable value for one field. The test finds the edit by the field's name, types the text
// over what stands there and expects the message word for word.
struct Refused
{
    const char* field; // "address", "port" or "opacity"
    std::string text;
    std::string message;
};

// Lets GoogleTest name a failing case readably, for example port '-1'.
void PrintTo(const Refused& c, std::ostream* out)
{
    *out << c.field << " '" << c.text << "'";
}

class SaveRefuses : public ProgramTest, public ::testing::WithParamInterface<Refused>
{};

void Type(Edit* edit, const std::string& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromStdString(text));
}

TEST_P(SaveRefuses, LeavesTheDialogTheProgramAndTheFileAsTheyWere)
{
    const Refused& c = GetParam();
    Start();
    Log()->ShowSettings();
    SettingsDialog& f = *Dialog();
    ASSERT_TRUE(f.isVisible());
    TcpServer& listener = Owner()->Listener();
    ASSERT_TRUE(listener.Active());
    const uint16_t listening = listener.ListeningPort();
    const std::string fileBefore = config.ReadSettings();
    const BadWordList wordsBefore = Record().BadWordSet.List();

    // Usable values typed beside the bad one make a half-done Save visible: Alpha would go from
    // 200 to 100 and the bad word list would hold "other". In an opacity case the bad text then
    // replaces this 100.
    Type(f.BadWordsEdit(), "other;");
    Type(f.OpacityEdit(), "100");
    // As a std::string the name is compared by its characters; == on two const char* would compare
    // addresses.
    const std::string field = c.field;
    Type(field == "address" ? f.AddressEdit()
         : field == "port"  ? f.PortEdit()
                            : f.OpacityEdit(),
         c.text);
    QTest::mouseClick(f.SaveButton(), Qt::LeftButton);

    // Comparing the whole vector also proves that exactly one box came up, so the first bad value
    // ends the Save.
    EXPECT_EQ(boxes.texts, std::vector<std::string>{c.message});
    EXPECT_EQ(boxes.captions, std::vector<std::string>{"Tovrelin"});
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(Record().Alpha, 200);
    EXPECT_EQ(Record().BadWordSet.List(), wordsBefore);
    EXPECT_EQ(listener.LocalHost(), "127.0.0.1");
    EXPECT_EQ(listener.LocalPort(), "");
    EXPECT_TRUE(listener.Active());
    // The configured port text is empty, so this number came from the system. Finding it unchanged
    // shows that the listener kept its socket and was not stopped and started again.
    EXPECT_EQ(listener.ListeningPort(), listening);
    EXPECT_EQ(config.ReadSettings(), fileBefore);
}

// The generator joins the field and the index over the whole list, giving port0, address3 and
// opacity6. The index keeps the names unique, which GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Values, SaveRefuses,
    ::testing::Values(Refused{"port", "99999", "The port '99999' is not a number from 1 to 65535."},
                      Refused{"port", "-1", "The port '-1' is not a number from 1 to 65535."},
                      Refused{"port", "0", "The port '0' is not a number from 1 to 65535."},
                      Refused{"address", "999.1.1.1",
                              "The address '999.1.1.1' is not an address of this machine."},
                      Refused{"address", "::1",
                              "The address '::1' is not an address of this machine."},
                      Refused{"address", "192.0.2.1",
                              "The address '192.0.2.1' is not an address of this machine."},
                      Refused{"opacity", "256", "The opacity '256' is not a number from 0 to 255."},
                      Refused{"opacity", "-1", "The opacity '-1' is not a number from 0 to 255."}),
    [](const auto& info) { return info.param.field + std::to_string(info.index); });

} // namespace
} // namespace tovrelin::test
