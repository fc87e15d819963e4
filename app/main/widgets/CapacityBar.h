// The device's storage as a bar under the device's name: the part used now, the part the next
// sync adds (red when it does not fit), and the figures in words beside it. Hidden while the
// device reports no space. Main thread.
#pragma once

#include <QWidget>
#include <optional>

#include "main/DeviceSpace.h"

class QLabel;

class CapacityBar : public QWidget {
    Q_OBJECT
  public:
    explicit CapacityBar(QWidget* parent = nullptr);

    // Shows space; nothing hides the bar.
    void setSpace(const std::optional<DeviceSpace>& space);

    // For tests and the look-and-feel script.
    const std::optional<DeviceSpace>& shown() const { return current; }
    QString text() const;

  private:
    class Meter;

    Meter* meter;
    QLabel* words;
    std::optional<DeviceSpace> current;
};
