// Takes the pages the program would open in the browser (http and https) while it lives, so that
// a test sees them and no browser starts. Main thread.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace testsupport {

class PageCatcher : public QObject {
    Q_OBJECT
  public:
    PageCatcher();
    ~PageCatcher() override;

    // Every page opened so far, in order.
    QList<QUrl> opened;

  public slots:
    // Called by QDesktopServices, by name.
    void open(const QUrl& url);
};

}  // namespace testsupport
