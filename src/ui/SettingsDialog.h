// SettingsDialog: the settings dialog.
#pragma once

#include "widgets/Chrome.h"
#include "widgets/Controls.h"
#include "widgets/Dialogs.h"
#include "widgets/Form.h"

#include <string>

namespace tovrelin {

// Forward declarations are enough here because this class holds these types only by reference;
// code that reaches into their members needs the full headers.
class LiveHomes;
class ListBox;
class TcpServer;
struct Settings;

// Edits a Settings record that belongs to someone else and reports the results as signals. The
// listener and the two lists are held const, so a new font or address reaches them only through a
// handler connected to those signals, not from this class directly.
class SettingsDialog : public Form
{
    Q_OBJECT

public:
    // Everything given outlives the dialog; the lists and the listener are only read.
    SettingsDialog(Settings& record, LiveHomes& homes, const TcpServer& listener,
                   const ListBox& tickerLines, const ListBox& logLines);
    ~SettingsDialog() override;

    // These getters hand out the stored pointers, which are null until the controls are built, so
    // a caller must not use them earlier. Ownership stays where it was, and even a const dialog
    // gives out controls that can be changed.
    GroupBox* FontsGroup() const { return m_fontsGroup; }
    GroupBox* TickerFontGroup() const { return m_tickerFontGroup; }
    Label* TickerFontNameCaption() const { return m_tickerFontNameCaption; }
    Label* TickerFontName() const { return m_tickerFontName; }
    Label* TickerFontSizeCaption() const { return m_tickerFontSizeCaption; }
    Label* TickerFontSize() const { return m_tickerFontSize; }
    Button* ChangeTickerFontButton() const { return m_changeTickerFont; }
    GroupBox* LogFontGroup() const { return m_logFontGroup; }
    Label* LogFontNameCaption() const { return m_logFontNameCaption; }
    Label* LogFontName() const { return m_logFontName; }
    Label* LogFontSizeCaption() const { return m_logFontSizeCaption; }
    Label* LogFontSize() const { return m_logFontSize; }
    Button* ChangeLogFontButton() const { return m_changeLogFont; }
    Label* GoodColorCaption() const { return m_goodColorCaption; }
    Panel* GoodColorSwatch() const { return m_goodColorSwatch; }
    Label* GoodColorText() const { return m_goodColorText; }
    Button* ChangeGoodColorButton() const { return m_changeGoodColor; }
    Label* BadColorCaption() const { return m_badColorCaption; }
    Panel* BadColorSwatch() const { return m_badColorSwatch; }
    Label* BadColorText() const { return m_badColorText; }
    Button* ChangeBadColorButton() const { return m_changeBadColor; }
    GroupBox* BadWordsGroup() const { return m_badWordsGroup; }
    Label* BadWordsCaption() const { return m_badWordsCaption; }
    Edit* BadWordsEdit() const { return m_badWordsEdit; }
    GroupBox* NetworkGroup() const { return m_networkGroup; }
    Label* AddressCaption() const { return m_addressCaption; }
    Label* PortCaption() const { return m_portCaption; }
    Edit* AddressEdit() const { return m_addressEdit; }
    Edit* PortEdit() const { return m_portEdit; }
    Label* OpacityCaption() const { return m_opacityCaption; }
    Edit* OpacityEdit() const { return m_opacityEdit; }
    UpDown* OpacitySpinner() const { return m_opacitySpinner; }
    Button* SaveButton() const { return m_saveButton; }
    Button* CancelButton() const { return m_cancelButton; }
    // The choosers are members by value, so these references are good from construction until the
    // dialog is destroyed, unlike the control pointers above, which start as null.
    FontDialog& TickerFontChooser() { return m_tickerFontChooser; }
    FontDialog& LogFontChooser() { return m_logFontChooser; }
    ColorDialog& GoodColorChooser() { return m_goodColorChooser; }
    ColorDialog& BadColorChooser() { return m_badColorChooser; }

    // The dialog made and activated, its Save and Cancel, the font and colour buttons, and the
    // choosers' Apply.
    void Create();
    void Activate();
    void Save();
    void Cancel();
    void ChangeTickerFont();
    void ChangeLogFont();
    void ChangeGoodColor();
    void ChangeBadColor();
    // Only the two fonts have an apply step; the colour choosers have no counterpart here.
    void ApplyTickerFont();
    void ApplyLogFont();

    DragMover& Drag() { return m_drag; }

Q_SIGNALS:
    // Save's steps that change the other windows and the listener, in Save's order: the fonts
    // chosen for the two lists; the listener's address and port; then the windows redrawn and
    // the ticker's rows one line high and the ticker as tall as its lines.
    void FontsChosen(const tovrelin::FontSpec& tickerFont, const tovrelin::FontSpec& logFont);
    // The port travels as text, just like the host, so a receiver that needs a number has to
    // convert it and deal with text that is not one.
    void AddressChosen(const std::string& host, const std::string& port);
    // Carries no data, so a handler must get the new look from somewhere else, such as the shared
    // record. It comes last because a row's height is worked out from its list's font: measured
    // before FontsChosen was handled, rows would still fit the old font.
    void LookChanged();

private:
    // Must run before the naming and the wiring, since both work on controls whose pointers are
    // null until then.
    void BuildControls();
    void NameControls();
    void WireControls();

    // The references are bound at construction and cannot be pointed elsewhere later. The record
    // is not const, so what is written through it is seen at once by whoever else holds the same
    // record.
    Settings& m_record;
    LiveHomes& m_homes;
    const TcpServer& m_listener;
    const ListBox& m_tickerLines;
    const ListBox& m_logLines;
    // Destroying these plain pointers does not delete the controls; by Qt's rules a widget is
    // deleted by its parent. A control deleted early would leave its pointer dangling, as nothing
    // here resets it.
    GroupBox* m_fontsGroup = nullptr;
    GroupBox* m_tickerFontGroup = nullptr;
    Label* m_tickerFontNameCaption = nullptr;
    Label* m_tickerFontName = nullptr;
    Label* m_tickerFontSizeCaption = nullptr;
    Label* m_tickerFontSize = nullptr;
    Button* m_changeTickerFont = nullptr;
    GroupBox* m_logFontGroup = nullptr;
    Label* m_logFontNameCaption = nullptr;
    Label* m_logFontName = nullptr;
    Label* m_logFontSizeCaption = nullptr;
    Label* m_logFontSize = nullptr;
    Button* m_changeLogFont = nullptr;
    Label* m_goodColorCaption = nullptr;
    Panel* m_goodColorSwatch = nullptr;
    Label* m_goodColorText = nullptr;
    Button* m_changeGoodColor = nullptr;
    Label* m_badColorCaption = nullptr;
    Panel* m_badColorSwatch = nullptr;
    Label* m_badColorText = nullptr;
    Button* m_changeBadColor = nullptr;
    GroupBox* m_badWordsGroup = nullptr;
    Label* m_badWordsCaption = nullptr;
    Edit* m_badWordsEdit = nullptr;
    GroupBox* m_networkGroup = nullptr;
    Label* m_addressCaption = nullptr;
    Label* m_portCaption = nullptr;
    Edit* m_addressEdit = nullptr;
    Edit* m_portEdit = nullptr;
    Label* m_opacityCaption = nullptr;
    Edit* m_opacityEdit = nullptr;
    UpDown* m_opacitySpinner = nullptr;
    Button* m_saveButton = nullptr;
    Button* m_cancelButton = nullptr;
    FontDialog m_tickerFontChooser;
    FontDialog m_logFontChooser;
    ColorDialog m_goodColorChooser;
    ColorDialog m_badColorChooser;
    // Members are destroyed before the base class, so this and the choosers are already gone when
    // the base widget deletes its children. A handler that can run that late must not use them.
    DragMover m_drag;
};

} // namespace tovrelin
