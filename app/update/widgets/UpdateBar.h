// The strip at the top of the main window that tells of a newer version: the news in a line and
// a button that opens the update sheet, and one that puts the news away for this session. Hidden
// until there is news. Main thread.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

class UpdateBar : public QWidget {
    Q_OBJECT
  public:
    explicit UpdateBar(QWidget* parent = nullptr);

    // Shows the news of version (a newer one than the program's); "" hides the bar.
    void showNews(const QString& version);

    // For tests and the look-and-feel script.
    QString text() const;
    QPushButton* seeButton() const { return btnSee; }
    QPushButton* laterButton() const { return btnLater; }

  signals:
    // The user asked to see the update; the bar has hidden itself.
    void seeUpdate();

  private:
    QLabel* news;
    QPushButton* btnSee;
    QPushButton* btnLater;
};
