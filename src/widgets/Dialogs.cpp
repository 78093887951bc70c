// Dialogs: the modal font chooser with an Apply button, and the colour chooser.
#include "widgets/Dialogs.h"

#include "core/FontSizes.h"
#include "core/TextCodec.h"
#include "widgets/Controls.h"
#include "widgets/Guard.h"
#include "widgets/QtValues.h"
#include "widgets/Screen.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace tovrelin {

namespace {

// Runs the modal font and colour choosers and copies the choice into plain values. Execute builds
// a chooser from the stored value, then runs it or hands it to a test answer if one is set, and
// takes the result when it is accepted. The font dialog also takes it at each Apply, so a later
// Cancel does not undo what was applied. Inside the font chooser the face field leads: FaceChanged
// looks its text up in the family list, refills styles, sizes and scripts, and redraws the sample
// last.
FontDialog::TestAnswer g_fontAnswer;
ColorDialog::TestAnswer g_colorAnswer;

// The scripts a chooser offers, in the order it lists them: a Windows character set, its name
// and the writing system a face must support to be offered it.
struct Script
{
    int charset;
    const char* name;
    QFontDatabase::WritingSystem writingSystem;
};

// The order matters beyond the listing: FillScripts falls back to the first row it offers. Rows
// may share a writing system, so a Latin face is offered Western, Central European, Turkish and
// Baltic.
constexpr Script ScriptTable[] = {
    {AnsiCharset, "Western", QFontDatabase::Latin},
    {EastEuropeCharset, "Central European", QFontDatabase::Latin},
    {RussianCharset, "Cyrillic", QFontDatabase::Cyrillic},
    {GreekCharset, "Greek", QFontDatabase::Greek},
    {TurkishCharset, "Turkish", QFontDatabase::Latin},
    {177, "Hebrew", QFontDatabase::Hebrew},
    {178, "Arabic", QFontDatabase::Arabic},
    {BalticCharset, "Baltic", QFontDatabase::Latin},
    {163, "Vietnamese", QFontDatabase::Vietnamese},
    {222, "Thai", QFontDatabase::Thai},
    {128, "Japanese", QFontDatabase::Japanese},
    {129, "Hangul", QFontDatabase::Korean},
    {134, "CHINESE_GB2312", QFontDatabase::SimplifiedChinese},
    {136, "CHINESE_BIG5", QFontDatabase::TraditionalChinese},
    {SymbolCharset, "Symbol", QFontDatabase::Symbol},
};

constexpr int RegularWeight = 400;
constexpr int BoldWeight = 700;

// Compared as QString, so that letters outside ASCII are matched without regard to case too.
bool SameFace(const std::string& a, const std::string& b)
{
    return FromBytes(a).compare(FromBytes(b), Qt::CaseInsensitive) == 0;
}

QString PointsText(int32_t points)
{
    return QString::number(points);
}

} // namespace

// FontChooser

FontChooser::FontChooser(const FontSpec& font, QWidget* parent)
    : QDialog(parent), m_openedFace(font.name), m_openedPoints(font.Points()),
      m_openedCharset(font.charset), m_weight(font.bold ? BoldWeight : RegularWeight),
      m_italic(font.italic), m_faceEdit(new QLineEdit(this)), m_faceList(new QListWidget(this)),
      m_styleEdit(new QLineEdit(this)), m_styleList(new QListWidget(this)),
      m_sizeEdit(new QLineEdit(this)), m_sizeList(new QListWidget(this)),
      m_sample(new QLabel(QStringLiteral("AaBbYyZz"))), m_scriptCombo(new QComboBox(this)),
      m_buttons(new QDialogButtonBox(
          QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this))
{
    setWindowTitle(QStringLiteral("Font"));
    setModal(true);

    // The letter after the ampersand becomes the shortcut that moves the focus to the buddy.
    const auto caption = [this](const char* text, QWidget* buddy) {
        auto* label = new QLabel(QString::fromLatin1(text), this);
        label->setBuddy(buddy);
        return label;
    };
    auto* grid = new QGridLayout(this);
    grid->addWidget(caption("&Font:", m_faceEdit), 0, 0);
    grid->addWidget(caption("Font st&yle:", m_styleList), 0, 1);
    grid->addWidget(caption("&Size:", m_sizeEdit), 0, 2);
    grid->addWidget(m_faceEdit, 1, 0);
    grid->addWidget(m_styleEdit, 1, 1);
    grid->addWidget(m_sizeEdit, 1, 2);
    // The face list spans four rows, beside the style and size lists, the sample and the script.
    grid->addWidget(m_faceList, 2, 0, 4, 1);
    grid->addWidget(m_styleList, 2, 1);
    grid->addWidget(m_sizeList, 2, 2);
    auto* sampleBox = new QGroupBox(QStringLiteral("Sample"), this);
    auto* sampleLayout = new QVBoxLayout(sampleBox);
    m_sample->setAlignment(Qt::AlignCenter);
    m_sample->setMinimumHeight(48);
    // The sample shows what fits and is cut off at its edges: its font never sizes the chooser,
    // which a size as large as the size field takes would push off the screen.
    m_sample->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    sampleLayout->addWidget(m_sample);
    grid->addWidget(sampleBox, 3, 1, 1, 2);
    grid->addWidget(caption("Sc&ript:", m_scriptCombo), 4, 1);
    grid->addWidget(m_scriptCombo, 5, 1, 1, 2);
    grid->addWidget(m_buttons, 6, 0, 1, 3);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 1);

    m_styleEdit->setReadOnly(true);
    // The validator lets an unfinished text stand, such as an empty field or 0, so Points checks
    // the value again.
    m_sizeEdit->setValidator(new QIntValidator(1, 999999, m_sizeEdit));
    for (const QString& family : QFontDatabase::families())
        if (!QFontDatabase::isPrivateFamily(family))
            m_faceList->addItem(family);

    m_faceEdit->setText(FromBytes(font.name));
    // Both fields are filled before FaceChanged, which looks up the face and marks the row that
    // matches the size. The script combo is still empty then, so Charset answers with the opened
    // character set and FillScripts selects that one if it is offered.
    m_sizeEdit->setText(PointsText(m_openedPoints));
    FaceChanged();

    // itemClicked comes from the user's click and not from setCurrentItem, so FaceChanged can move
    // the current row without calling itself.
    connect(m_faceList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        m_faceEdit->setText(item->text());
        FaceChanged();
    });
    // textEdited is not emitted by setText, so filling the field from the list does not run
    // FaceChanged a second time.
    connect(m_faceEdit, &QLineEdit::textEdited, this, [this] { FaceChanged(); });
    connect(m_styleList, &QListWidget::currentRowChanged, this, [this](int row) {
        ShowStyle(row);
        UpdateSample();
    });
    connect(m_sizeList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        m_sizeEdit->setText(item->text());
        UpdateSample();
    });
    connect(m_sizeEdit, &QLineEdit::textEdited, this, [this] { UpdateSample(); });
    // activated comes from the user alone: refilling the combo does not count as a pick, while
    // choosing the entry already shown does.
    connect(m_scriptCombo, &QComboBox::activated, this, [this] { m_scriptPicked = true; });
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Apply has a role of its own in the button box and emits neither accepted nor rejected, so it
    // needs this connection and leaves the chooser open.
    ConnectGuarded(m_buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
                   [this] { PressApply(); });
}

FontChooser::~FontChooser() = default;

// Matches without regard to case and returns the list's own spelling: "arial" gives "Arial". An
// unlisted face gives an empty string, which the callers test for.
QString FontChooser::ListedFamily(const QString& face) const
{
    for (int row = 0; row < m_faceList->count(); ++row)
        if (m_faceList->item(row)->text().compare(face, Qt::CaseInsensitive) == 0)
            return m_faceList->item(row)->text();
    return {};
}

// A name that is not listed is returned as typed, so a font missing on this screen keeps its name.
std::string FontChooser::Face() const
{
    const QString typed = m_faceEdit->text();
    const QString listed = ListedFamily(typed);
    return (listed.isEmpty() ? typed : listed).toUtf8().toStdString();
}

int32_t FontChooser::Points() const
{
    bool ok = false;
    const int points = m_sizeEdit->text().toInt(&ok);
    return ok && points > 0 ? points : m_openedPoints; // an empty size field keeps the size
}

int FontChooser::Charset() const
{
    // The data is invalid while no entry is selected, as in the first FillScripts call.
    const QVariant data = m_scriptCombo->currentData();
    return data.isValid() ? data.toInt() : m_openedCharset;
}

std::vector<int> FontChooser::Scripts() const
{
    std::vector<int> charsets;
    for (int i = 0; i < m_scriptCombo->count(); ++i)
        charsets.push_back(m_scriptCombo->itemData(i).toInt());
    return charsets;
}

void FontChooser::SelectFace(const std::string& face)
{
    m_faceEdit->setText(FromBytes(face));
    // setText does not emit textEdited, so the lists have to be refilled by hand.
    FaceChanged();
}

void FontChooser::SelectStyle(bool bold, bool italic)
{
    m_weight = bold ? BoldWeight : RegularWeight;
    m_italic = italic;
    // The weight set above is a wish: FillStyles replaces it by that of the nearest style. Asking
    // for bold on a face whose only bold style weighs 900 ends with 900.
    FillStyles();
    UpdateSample();
}

void FontChooser::SelectSize(int32_t points)
{
    // Points reads the field alone, so the current row of the size list need not follow.
    m_sizeEdit->setText(PointsText(points));
    UpdateSample();
}

bool FontChooser::PickScript(int charset)
{
    const int index = m_scriptCombo->findData(charset);
    // A script the present face does not offer changes nothing, not even the picked flag.
    if (index < 0)
        return false;
    m_scriptCombo->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, so the flag is set here.
    m_scriptPicked = true;
    return true;
}

void FontChooser::PressApply()
{
    Q_EMIT Applied();
}

// The face field decides the family: the lists follow it.
void FontChooser::FaceChanged()
{
    const QString listed = ListedFamily(m_faceEdit->text());
    const auto matches = m_faceList->findItems(listed, Qt::MatchExactly);
    // A half-typed name leaves no row current, so the list does not go on pointing at the former
    // face.
    if (!listed.isEmpty() && !matches.isEmpty())
        m_faceList->setCurrentItem(matches.front());
    else
        m_faceList->setCurrentRow(-1);
    FillStyles();
    FillSizes();
    FillScripts();
    // Comes last because FillStyles may have changed the weight and slant that the sample is drawn
    // with.
    UpdateSample();
}

// A face without styles of its own is offered the four a scalable face can be drawn in.
void FontChooser::FillStyles()
{
    const QString family = ListedFamily(m_faceEdit->text());
    m_styles.clear();
    if (!family.isEmpty())
        for (const QString& style : QFontDatabase::styles(family))
            m_styles.push_back({style, QFontDatabase::weight(family, style),
                                QFontDatabase::italic(family, style)});
    if (m_styles.empty())
        m_styles = {{QStringLiteral("Regular"), RegularWeight, false},
                    {QStringLiteral("Italic"), RegularWeight, true},
                    {QStringLiteral("Bold"), BoldWeight, false},
                    {QStringLiteral("Bold Italic"), BoldWeight, true}};

    // The entry nearest to the present style: same boldness and slant, weight closest.
    const bool bold = m_weight > RegularWeight;
    int best = -1;
    int bestDistance = 0;
    // Anything above 400 counts as bold. For an upright 700 and the upright styles 400, 500 and
    // 900, the 400 is skipped and the other two are both 200 away; the earlier one stays, since
    // only a smaller distance replaces it.
    for (std::size_t i = 0; i < m_styles.size(); ++i) {
        const Style& s = m_styles[i];
        if ((s.weight > RegularWeight) != bold || s.italic != m_italic)
            continue;
        const int distance = std::abs(s.weight - m_weight);
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    // Refilling must not run the currentRowChanged handler, which would redraw the sample halfway
    // through. ShowStyle is called directly below instead.
    const QSignalBlocker blocker(m_styleList);
    m_styleList->clear();
    for (const Style& s : m_styles)
        m_styleList->addItem(s.name);
    m_styleList->setCurrentRow(best);
    // When no style fits, m_weight and m_italic stay as they are, so an italic wish survives a
    // face without italics and is met by the next face that has them.
    if (best >= 0)
        ShowStyle(best);
    else
        m_styleEdit->setText(bold ? QStringLiteral("Bold") : QStringLiteral("Regular"));
}

// Makes the row the present style, with the face's own weight: a style of 600 stays 600, and
// FillStyles measures from there for the next face. A row of -1, meaning no current row, leaves
// the style alone.
void FontChooser::ShowStyle(int row)
{
    if (row < 0 || static_cast<std::size_t>(row) >= m_styles.size())
        return;
    const Style& s = m_styles[static_cast<std::size_t>(row)];
    m_weight = s.weight;
    m_italic = s.italic;
    m_styleEdit->setText(s.name);
}

void FontChooser::FillSizes()
{
    const QString family = ListedFamily(m_faceEdit->text());
    QList<int> sizes;
    // Only a face that cannot be scaled smoothly is held to its own sizes; scalable and unlisted
    // faces get the standard ones.
    if (!family.isEmpty() && !QFontDatabase::isSmoothlyScalable(family))
        sizes = QFontDatabase::pointSizes(family);
    if (sizes.isEmpty())
        sizes = QFontDatabase::standardSizes();
    m_sizeList->clear();
    for (const int size : sizes)
        m_sizeList->addItem(PointsText(size));
    // A size that is not in the list, 13 for example, marks no row but stays in the field and
    // counts. The list's handler listens to itemClicked, so no signal blocker is needed here.
    const auto matches = m_sizeList->findItems(m_sizeEdit->text(), Qt::MatchExactly);
    if (!matches.isEmpty())
        m_sizeList->setCurrentItem(matches.front());
}

// The scripts the face supports; every script for a face the screen does not list. The
// script shown stays when the new face offers it.
void FontChooser::FillScripts()
{
    // Read before the combo is cleared, because Charset takes its answer from the selected entry.
    const int current = Charset();
    const QString family = ListedFamily(m_faceEdit->text());
    const QList<QFontDatabase::WritingSystem> supported =
        family.isEmpty() ? QList<QFontDatabase::WritingSystem>()
                         : QFontDatabase::writingSystems(family);
    std::vector<const Script*> offered;
    for (const Script& script : ScriptTable)
        if (supported.contains(script.writingSystem))
            offered.push_back(&script);
    // Reached for an unlisted face, whose list of writing systems is empty, and also for a listed
    // one that supports none in the table. From here on offered has at least one entry, so index 0
    // below exists.
    if (offered.empty())
        for (const Script& script : ScriptTable)
            offered.push_back(&script);

    const QSignalBlocker blocker(m_scriptCombo);
    m_scriptCombo->clear();
    for (const Script* script : offered)
        m_scriptCombo->addItem(QString::fromLatin1(script->name), script->charset);
    const int index = m_scriptCombo->findData(current);
    // Falling back to the first entry changes what Charset returns but leaves m_scriptPicked
    // alone, so TakeApplied can tell it from the user's choice.
    m_scriptCombo->setCurrentIndex(index >= 0 ? index : 0);
}

void FontChooser::UpdateSample()
{
    QFont font(m_faceEdit->text());
    // QFont takes only pixel sizes above zero, so a tiny size that rounds down to 0 is drawn at 1.
    font.setPixelSize(std::max(1, PointsToPixels(Points(), ScreenDpi())));
    // QFont weights run from 1 to 1000; the clamp keeps the cast inside them.
    font.setWeight(static_cast<QFont::Weight>(std::clamp(m_weight, 1, 1000)));
    font.setItalic(m_italic);
    m_sample->setFont(font);
}

// FontDialog

void FontDialog::SetTestAnswer(TestAnswer answer)
{
    g_fontAnswer = std::move(answer);
}

bool FontDialog::Execute()
{
    FontChooser chooser(m_font, m_owner);
    // Capturing the local chooser by reference holds because the chooser is the sender: the
    // connection ends with it when Execute returns.
    ConnectGuarded(&chooser, &FontChooser::Applied, this, [this, &chooser] {
        // The font is taken over before the signal goes out, so a handler of Applied already finds
        // the new one.
        TakeApplied(chooser);
        Q_EMIT Applied();
    });
    const bool ok = g_fontAnswer ? g_fontAnswer(chooser) : chooser.exec() == QDialog::Accepted;
    if (ok)
        TakeChosen(chooser);
    return ok;
}

void FontDialog::TakeApplied(const FontChooser& chooser)
{
    m_font.name = chooser.Face();
    m_font.SetPoints(chooser.Points());
    // Weight is reduced to a flag here: 500 or 900 becomes bold, 300 does not.
    m_font.bold = chooser.Weight() > RegularWeight;
    m_font.italic = chooser.Italic();
    // Without a pick the stored character set stays, even if the combo shows another because the
    // face does not offer the stored one.
    if (chooser.ScriptPicked())
        m_font.charset = chooser.Charset();
}

void FontDialog::TakeChosen(const FontChooser& chooser)
{
    TakeApplied(chooser);
    // A new face brings the script shown for it, picked or not, as it may not offer the old one.
    // The comparison needs the face the chooser opened with, since TakeApplied has just
    // overwritten m_font.name. "arial" against "Arial" is no change.
    if (!SameFace(chooser.Face(), chooser.OpenedFace()))
        m_font.charset = chooser.Charset();
}

// ColorChooser

ColorChooser::ColorChooser(int32_t colour, QWidget* parent) : QColorDialog(parent)
{
    // Qt's own chooser everywhere: a desktop's native one would not keep the custom colours.
    setOption(QColorDialog::DontUseNativeDialog);
    SelectColor(colour);
}

int32_t ColorChooser::Color() const
{
    return FromQtColor(currentColor());
}

void ColorChooser::SelectColor(int32_t colour)
{
    setCurrentColor(ToQtColor(colour));
}

int32_t ColorChooser::CustomColor(int index) const
{
    return FromQtColor(QColorDialog::customColor(index));
}

void ColorChooser::DefineCustomColor(int index, int32_t colour)
{
    QColorDialog::setCustomColor(index, ToQtColor(colour));
}

// ColorDialog

ColorDialog::ColorDialog(QWidget* owner) : m_owner(owner)
{
    // Every slot starts white, so the first Execute does not show colours left in Qt's shared set
    // by another dialog.
    m_customColors.fill(0x00FFFFFF);
}

void ColorDialog::SetTestAnswer(TestAnswer answer)
{
    g_colorAnswer = std::move(answer);
}

bool ColorDialog::Execute()
{
    // Qt keeps one set of custom colours for every chooser: each dialog lends it its own.
    for (int i = 0; i < ColorChooser::CustomColorCount; ++i)
        QColorDialog::setCustomColor(i, ToQtColor(m_customColors[static_cast<std::size_t>(i)]));
    ColorChooser chooser(m_color, m_owner);
    const bool ok = g_colorAnswer ? g_colorAnswer(chooser) : chooser.exec() == QDialog::Accepted;
    // Cancel drops custom colours defined in this run as well: m_customColors is untouched, and
    // the next Execute lends the old set again.
    if (!ok)
        return false;
    m_color = chooser.Color();
    // Copied back at once, before another dialog's Execute overwrites the shared set with its own
    // colours.
    for (int i = 0; i < ColorChooser::CustomColorCount; ++i)
        m_customColors[static_cast<std::size_t>(i)] = chooser.CustomColor(i);
    return true;
}

} // namespace tovrelin
