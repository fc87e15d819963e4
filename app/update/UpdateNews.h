// Asks the update server in the background whether a newer version exists, for the main
// window's update bar: nothing opens, and an answer comes only as a signal. Statistics go with
// the check only with the user's yes (UpdateChecker::updateStats). Main thread.
#pragma once

#include <QObject>
#include <QString>
#include <thread>

class UpdateNews : public QObject {
    Q_OBJECT
  public:
    explicit UpdateNews(QObject* parent = nullptr);
    // Waits for a check still running; the checker's time-outs bound the wait (at most 12 s).
    ~UpdateNews() override;

    // Starts a check on a thread of its own and returns at once; a check still running is
    // waited for first. Exactly one checked follows, on this object's thread.
    void check();

  signals:
    // The check ended: the newer version the server offers, or "" when there is none (or the
    // server could not be asked).
    void checked(const QString& newerVersion);

  private:
    std::thread worker;
};
