// Dialogs: the modal font chooser with an Apply button, and the colour chooser.
#pragma once

#include "widgets/Fonts.h"

#include <QColorDialog>
#include <QDialog>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace tovrelin {

// The modal font chooser over the screen's fonts: face, style, size and script (character
// set), with OK, Cancel and Apply; no effects and no size limits. The driving functions do
// what the user does with the chooser's controls, so tests can answer it without a display.
class FontChooser : public QDialog
{
    Q_OBJECT

public:
    FontChooser(const FontSpec& font, QWidget* parent);
    ~FontChooser() override;

    // What the chooser shows now.
    std::string Face() const;
    int32_t Points() const;
    int Weight() const { return m_weight; }
    bool Italic() const { return m_italic; }
    // The script's character set; the opening font's when the script list is empty.
    int Charset() const;
    // The character sets the script list offers, in its order.
    std::vector<int> Scripts() const;
    // Whether the user picked an entry of the script list since the chooser opened.
    bool ScriptPicked() const { return m_scriptPicked; }
    const std::string& OpenedFace() const { return m_openedFace; }

    // Driving the chooser as the user would.
    void SelectFace(const std::string& face);
    void SelectStyle(bool bold, bool italic);
    void SelectSize(int32_t points);
    // False when the script list does not offer the character set.
    bool PickScript(int charset);
    void PressApply();

Q_SIGNALS:
    // At each Apply, while the chooser stays open.
    void Applied();

private:
    struct Style
    {
        QString name;
        int weight;
        bool italic;
    };

    void FaceChanged();
    void FillStyles();
    void FillSizes();
    void FillScripts();
    void ShowStyle(int row);
    void UpdateSample();
    QString ListedFamily(const QString& face) const;

    std::string m_openedFace;
    int32_t m_openedPoints;
    int m_openedCharset;
    int m_weight = 400;
    bool m_italic = false;
    bool m_scriptPicked = false;
    std::vector<Style> m_styles;
    QLineEdit* m_faceEdit;
    QListWidget* m_faceList;
    QLineEdit* m_styleEdit;
    QListWidget* m_styleList;
    QLineEdit* m_sizeEdit;
    QListWidget* m_sizeList;
    QLabel* m_sample;
    QComboBox* m_scriptCombo;
    QDialogButtonBox* m_buttons;
};

// A font dialog: holds a font, on which the chooser opens and which OK and Apply change.
class FontDialog : public QObject
{
    Q_OBJECT

public:
    explicit FontDialog(QWidget* owner = nullptr) : m_owner(owner) {}

    const FontSpec& Font() const { return m_font; }
    void SetFont(const FontSpec& font) { m_font = font; }

    // Opens the chooser modally; true when it was closed with OK. OK takes the face, size and
    // style, and the script only when the face changed (letter case ignored) or a script was
    // picked; Apply takes the face, size and style, and the script only when one was picked;
    // Cancel keeps what the font is now, an Apply's changes included. The colour always stays.
    bool Execute();

    // Test seam: when set, the chooser is built but not shown; the answer drives it and
    // returns true for OK, false for Cancel.
    using TestAnswer = std::function<bool(FontChooser& chooser)>;
    static void SetTestAnswer(TestAnswer answer);

Q_SIGNALS:
    // After an Apply has changed the font; connected through ConnectGuarded.
    void Applied();

private:
    void TakeApplied(const FontChooser& chooser);
    void TakeChosen(const FontChooser& chooser);

    QPointer<QWidget> m_owner;
    FontSpec m_font;
};

// The colour chooser with the basic colours and the custom colours.
class ColorChooser : public QColorDialog
{
public:
    static constexpr int CustomColorCount = 16;

    ColorChooser(int32_t colour, QWidget* parent);

    // Colours are 0x00BBGGRR values.
    int32_t Color() const;
    void SelectColor(int32_t colour);
    int32_t CustomColor(int index) const;
    void DefineCustomColor(int index, int32_t colour);
};

// A colour dialog: holds a colour, on which the chooser opens and which OK changes, and the
// custom colours of its choosers closed with OK, for the rest of the run.
class ColorDialog
{
public:
    explicit ColorDialog(QWidget* owner = nullptr);

    int32_t Color() const { return m_color; }
    void SetColor(int32_t colour) { m_color = colour; }
    int32_t CustomColor(int index) const
    {
        return m_customColors.at(static_cast<std::size_t>(index));
    }

    // Opens the chooser modally; true when it was closed with OK.
    bool Execute();

    // Test seam: when set, the chooser is built but not shown; the answer drives it and
    // returns true for OK, false for Cancel.
    using TestAnswer = std::function<bool(ColorChooser& chooser)>;
    static void SetTestAnswer(TestAnswer answer);

private:
    QPointer<QWidget> m_owner;
    int32_t m_color = 0;
    std::array<int32_t, ColorChooser::CustomColorCount> m_customColors;
};

} // namespace tovrelin
