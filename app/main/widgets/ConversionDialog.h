// The sheet of one device's conversion choices: which tracks go converted, into which format
// and at what bitrate, and how large its album art may be. Window-modal over the main window;
// its owner reads the choices once it is accepted. A format whose encoder is not installed is
// offered greyed, its tooltip naming the package to install. Main thread.
#pragma once

#include <QDialog>

#include "convert/ConversionRule.h"

class QComboBox;
class QSpinBox;

class ConversionDialog : public QDialog {
    Q_OBJECT
  public:
    ConversionDialog(QWidget* parent, const QString& deviceName, const ConversionRule& rule,
                     int artSize);

    // The choices as the sheet shows them.
    ConversionRule rule() const;
    int artSize() const;

    // For tests and the look-and-feel script.
    QComboBox* whichTracks() const { return which; }
    QComboBox* formatChoice() const { return format; }
    QSpinBox* qualityChoice() const { return quality; }
    QSpinBox* lossyAboveChoice() const { return lossyAbove; }
    QSpinBox* artSizeChoice() const { return art; }

  private:
    // The bitrates the chosen format takes, its default when another format was chosen.
    void formatChosen();
    // Format and quality mean nothing while nothing is converted.
    void showWhich();

    QComboBox* which = nullptr;
    QComboBox* format = nullptr;
    QSpinBox* quality = nullptr;
    QSpinBox* lossyAbove = nullptr;
    QSpinBox* art = nullptr;
};
