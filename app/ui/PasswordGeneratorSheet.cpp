/*
 * A frame showing a generated password in a break-anywhere text view, with a refresh button, a
 * length slider from 8 to 64, three class switches, a Use button and an optional create-item
 * button. Every change of length or classes calls generate, which replaces m_password, shows it
 * and resets the Use guard. pressUse reads the injected clock and emits used at most once per 500
 * ms after an accepted press. Texts come from the localizations found for the widget, so they are
 * filled in again when the language or the parent changes.
 */
#include "ui/PasswordGeneratorSheet.h"

#include "core/PasswordGenerator.h"
#include "l10n/AppLocalizations.h"
#include "platform/Clock.h"
#include "ui/AppTheme.h"
#include "ui/BreakAnywhereText.h"
#include "ui/GlowContainer.h"
#include "ui/MaterialIcon.h"
#include "ui/ToggleSwitch.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

PasswordGeneratorSheet::PasswordGeneratorSheet(const Clock &clock, bool offersCreateItem, QWidget *parent)
    : QFrame(parent), m_clock(clock)
{
    setObjectName(QStringLiteral("GeneratorSheet"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 24);
    layout->setSpacing(14);

    m_title = new QLabel(this);
    m_title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    layout->addWidget(m_title);

    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("FieldBox"));
    auto *boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(16, 12, 8, 12);
    // The password breaks between any two characters: 64 of them show whole on three lines.
    m_shown = new BreakAnywhereText(box);
    m_shown->setObjectName(QStringLiteral("GeneratedPassword"));
    m_shown->setLayoutDirection(Qt::LeftToRight);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(22);
    mono.setBold(true);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    m_shown->setFont(mono);
    m_shown->setStyleSheet(QStringLiteral("QTextEdit { color: %1; background: transparent; border: none; }")
                               .arg(AppTheme::css(AppTheme::primary)));
    boxLayout->addWidget(m_shown, 1);
    m_refresh = new QPushButton(box);
    m_refresh->setObjectName(QStringLiteral("IconButton"));
    m_refresh->setIcon(MaterialIcon::icon(QStringLiteral("refresh"), AppTheme::primary));
    connect(m_refresh, &QPushButton::clicked, this, &PasswordGeneratorSheet::generate);
    boxLayout->addWidget(m_refresh, 0, Qt::AlignTop);
    layout->addWidget(box);

    auto *lengthRow = new QHBoxLayout;
    m_lengthLabel = new QLabel(this);
    m_lengthLabel->setMinimumWidth(100);
    lengthRow->addWidget(m_lengthLabel);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(8, 64);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    m_slider->setValue(m_length);
    connect(m_slider, &QSlider::valueChanged, this, &PasswordGeneratorSheet::setLength);
    lengthRow->addWidget(m_slider, 1);
    layout->addLayout(lengthRow);

    // Pointers to the three flags let each switch's lambda set its own flag; flags and switches
    // share the order upper case, digits, symbols.
    bool *flags[3] = {&m_upperCase, &m_digits, &m_symbols};
    for (int i = 0; i < 3; ++i) {
        m_switches[i] = new ToggleSwitch(QString(), this);
        m_switches[i]->setChecked(true);
        bool *flag = flags[i];
        connect(m_switches[i], &QCheckBox::toggled, this, [this, flag](bool on) {
            *flag = on;
            generate();
        });
        layout->addWidget(m_switches[i]);
    }

    m_use = new QPushButton(this);
    m_use->setObjectName(QStringLiteral("PrimaryButton"));
    m_use->setFixedHeight(52);
    connect(m_use, &QPushButton::clicked, this, &PasswordGeneratorSheet::pressUse);
    layout->addWidget(new GlowContainer(m_use, 14, this));
    if (offersCreateItem) {
        m_createItem = new QPushButton(this);
        m_createItem->setObjectName(QStringLiteral("OutlinedButton"));
        m_createItem->setIcon(MaterialIcon::icon(QStringLiteral("add"), AppTheme::primary));
        m_createItem->setMinimumHeight(48);
        // Sends the password currently shown, not a fresh one.
        connect(m_createItem, &QPushButton::clicked, this, [this] { emit createItemRequested(m_password); });
        layout->addWidget(m_createItem);
    }
    // generate makes the first password and calls retranslate itself; the call after it still does
    // nothing until localizations can be found from this widget.
    generate();
    retranslate();
}

void PasswordGeneratorSheet::setLength(int length)
{
    // Out-of-range lengths are clamped: 100 becomes 64 and 3 becomes 8.
    m_length = qBound(8, length, 64);
    // When the slider has to move, its valueChanged calls setLength again with the same value,
    // which takes the else branch and generates once; generating here too would make two
    // passwords.
    if (m_slider->value() != m_length)
        m_slider->setValue(m_length); // comes back here through valueChanged
    else
        generate();
}

void PasswordGeneratorSheet::setClasses(bool upperCase, bool digits, bool symbols)
{
    const bool values[3] = {upperCase, digits, symbols};
    for (int i = 0; i < 3; ++i) {
        // Blocked signals keep the toggled lambdas from generating once per switch; a single
        // generate follows after all three flags are set.
        QSignalBlocker blocker(m_switches[i]);
        m_switches[i]->setChecked(values[i]);
    }
    m_upperCase = upperCase;
    m_digits = digits;
    m_symbols = symbols;
    generate();
}

void PasswordGeneratorSheet::generate()
{
    m_password = PasswordGenerator::generate(m_length, m_upperCase, m_digits, m_symbols);
    // A new password resets the guard, so Use on it is accepted at once, even within 500 ms of the
    // last accepted use.
    m_lastUseMs.reset();
    m_shown->setText(m_password);
    // Retranslating here refreshes the length label, which shows the current length.
    retranslate();
}

void PasswordGeneratorSheet::pressUse()
{
    const qint64 now = m_clock.nowMs();
    // Example: after an accepted press at 1000 ms, a press at 1400 ms is ignored, while one at
    // 1500 ms is accepted, since 500 is not below the guard.
    if (m_lastUseMs && now - *m_lastUseMs < kUseGuardMs)
        return;
    m_lastUseMs = now;
    emit used(m_password);
}

void PasswordGeneratorSheet::changeEvent(QEvent *event)
{
    // A sheet built before it stands under a localized parent gets its texts when it is
    // reparented.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    QFrame::changeEvent(event);
}

void PasswordGeneratorSheet::retranslate()
{
    const AppLocalizations *l = AppLocalizations::of(this);
    // Without localizations the texts keep whatever they held before, empty at first.
    if (!l)
        return;
    m_title->setText(l->generatePassword());
    m_refresh->setToolTip(l->generatePassword());
    m_lengthLabel->setText(l->length(QString::number(m_length)));
    m_switches[0]->setText(l->uppercaseLetters());
    m_switches[1]->setText(l->numbers());
    m_switches[2]->setText(l->symbols());
    m_use->setText(l->usePassword());
    if (m_createItem)
        m_createItem->setText(l->createItemWithPassword());
}
