/*
 * Builds the sheet from a rule and an art size, and rule() and artSize() read the choices back
 * from the widgets. The mode and format combos store their enum values as item data, so findData
 * selects the rule's entries and rule() turns the current data back into enums. formatChosen
 * resets the bitrate range and default whenever the format changes, and showWhich enables only the
 * fields the chosen mode uses.
 */
#include "main/widgets/ConversionDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "convert/AudioConverter.h"

namespace {
using Format = ConversionRule::Format;
using Mode = ConversionRule::Mode;

// The format list offers these in this order, each checked against the installed encoders.
const Format kFormats[] = {Format::Opus, Format::Mp3, Format::Vorbis, Format::Aac};
}  // namespace

ConversionDialog::ConversionDialog(QWidget* parent, const QString& deviceName,
                                   const ConversionRule& rule, int artSize)
    : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Music for %1").arg(deviceName));

    which = new QComboBox(this);
    which->addItem(tr("Send every track as it is"), int(Mode::Off));
    which->addItem(tr("Convert lossless tracks (FLAC, WAV, AIFF, ALAC, WavPack, APE)"),
                   int(Mode::Lossless));
    which->addItem(tr("Convert lossless tracks, and lossy ones above a bitrate"),
                   int(Mode::LosslessAndLossyAbove));
    which->setCurrentIndex(which->findData(int(rule.mode)));
    which->setAccessibleName(tr("Tracks to convert"));

    format = new QComboBox(this);
    // A combo's default model is a QStandardItemModel, which lets single entries be disabled.
    auto* formats = qobject_cast<QStandardItemModel*>(format->model());
    for (const Format each : kFormats) {
        // A lossless rule of this format is built only to get its label and to ask which encoder
        // parts are missing.
        const ConversionRule candidate = ConversionRule::lossless(each);
        format->addItem(candidate.formatLabel(), int(each));
        const QString missing = AudioConverter::missingElements(candidate);
        if (missing.isEmpty()) continue;
        QStandardItem* item = formats->item(format->count() - 1);
        item->setEnabled(false);
        item->setToolTip(missing);
    }
    format->setCurrentIndex(format->findData(int(rule.format)));
    format->setAccessibleName(tr("Format"));

    quality = new QSpinBox(this);
    quality->setSuffix(tr(" kbps"));
    quality->setAccessibleName(tr("Bitrate"));
    lossyAbove = new QSpinBox(this);
    lossyAbove->setRange(32, 10000);
    lossyAbove->setSuffix(tr(" kbps"));
    lossyAbove->setValue(rule.lossyAboveKbps);
    lossyAbove->setAccessibleName(tr("Convert lossy tracks above"));
    // Range and default come first; the rule's own bitrate is set after them, so it is clamped to
    // that format's range rather than overwritten.
    formatChosen();
    quality->setValue(rule.kbps);

    art = new QSpinBox(this);
    art->setRange(0, 10000);
    art->setSingleStep(100);
    art->setSuffix(tr(" px"));
    // 0 is no bound at all: said in words.
    art->setSpecialValueText(tr("As it is"));
    art->setValue(artSize);
    art->setAccessibleName(tr("Largest album art"));

    auto* form = new QFormLayout;
    form->addRow(tr("&Tracks:"), which);
    form->addRow(tr("&Format:"), format);
    form->addRow(tr("&Bitrate:"), quality);
    form->addRow(tr("Lossy tracks &above:"), lossyAbove);
    form->addRow(tr("Album &art at most:"), art);
    auto* note = new QLabel(
        tr("Opus plays on Android 10 and newer; MP3 plays everywhere. Converted files are "
           "kept on this computer, so a track is converted once. Tracks already on the device "
           "are replaced at the next sync when their format changes."),
        this);
    note->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(buttons);

    // Connected only after setup: adding the first format item already changes the current index,
    // and formatChosen would then reach quality before it exists.
    connect(format, &QComboBox::currentIndexChanged, this, &ConversionDialog::formatChosen);
    connect(which, &QComboBox::currentIndexChanged, this, &ConversionDialog::showWhich);
    // Applies the starting mode's enabled states, as the connection above fires only on later
    // changes.
    showWhich();
}

void ConversionDialog::formatChosen() {
    const auto chosen = Format(format->currentData().toInt());
    // Range before value, so the new default is never clamped by the previous format's maximum; a
    // bitrate typed for another format is discarded.
    quality->setRange(32, ConversionRule::maxKbps(chosen));
    quality->setValue(ConversionRule::defaultKbps(chosen));
}

void ConversionDialog::showWhich() {
    const auto mode = Mode(which->currentData().toInt());
    format->setEnabled(mode != Mode::Off);
    quality->setEnabled(mode != Mode::Off);
    lossyAbove->setEnabled(mode == Mode::LosslessAndLossyAbove);
}

ConversionRule ConversionDialog::rule() const {
    // Fields the sheet does not show come from ConversionRule::lossless of the chosen format; mode
    // and the three numbers are then taken from the widgets.
    ConversionRule chosen = ConversionRule::lossless(Format(format->currentData().toInt()));
    chosen.mode = Mode(which->currentData().toInt());
    chosen.kbps = quality->value();
    chosen.lossyAboveKbps = lossyAbove->value();
    return chosen;
}

int ConversionDialog::artSize() const {
    return art->value();
}
