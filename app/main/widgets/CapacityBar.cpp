/*
 * A private Meter paints two overlapping lengths, in permille of its width, and a plain-text label
 * beside it carries the figures. setSpace feeds both from one DeviceSpace and keeps a copy, so
 * that text() and shown() report what is on screen. An empty optional only hides the widget: the
 * meter and label keep their last values, which is why text() checks the copy rather than the
 * label.
 */
#include "main/widgets/CapacityBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

// The bar itself: two lengths on a frame, painted in the palette's colours.
class CapacityBar::Meter : public QWidget {
  public:
    Meter() { setFixedHeight(12); }
    void set(int nowPermille, int afterPermille, bool fits) {
        now = nowPermille;
        after = afterPermille;
        fitting = fits;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect frame = rect().adjusted(0, 0, -1, -1);
        painter.fillRect(frame, palette().base());
        // Permille to pixels, rounding down: in a frame 200 wide, 375 permille gives 200 * 375 /
        // 1000 = 75.
        const auto widthOf = [&](int permille) { return frame.width() * permille / 1000; };
        QColor added = fitting ? palette().highlight().color() : QColor(0xc0, 0x30, 0x30);
        added.setAlpha(fitting ? 110 : 200);
        // The after-sync length goes first and the current length is painted over it, so only the
        // added part shows in the lighter or warning colour.
        painter.fillRect(QRect(frame.left(), frame.top(), widthOf(after), frame.height()), added);
        painter.fillRect(QRect(frame.left(), frame.top(), widthOf(now), frame.height()),
                         palette().highlight());
        painter.setPen(palette().mid().color());
        painter.drawRect(frame);
    }

  private:
    int now = 0;
    int after = 0;
    bool fitting = true;
};

CapacityBar::CapacityBar(QWidget* parent) : QWidget(parent) {
    meter = new Meter;
    words = new QLabel;
    words->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(meter, 1);
    layout->addWidget(words, 2);
    setVisible(false);
}

void CapacityBar::setSpace(const std::optional<DeviceSpace>& space) {
    current = space;
    if (space) {
        meter->set(space->nowPermille(), space->afterPermille(), space->fits());
        words->setText(space->text());
    }
    setVisible(space.has_value());
}

QString CapacityBar::text() const {
    return current ? words->text() : QString();
}
