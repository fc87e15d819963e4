/*
 * Lays out the label and two buttons in one row and hides the bar straight away. showNews fills
 * the label and shows the bar; either button hides it again, and See also emits seeUpdate.
 */
#include "update/widgets/UpdateBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "environment/ProgramIdentity.h"

UpdateBar::UpdateBar(QWidget* parent) : QWidget(parent) {
    news = new QLabel;
    // Plain text, so a version string from the feed is never read as markup.
    news->setTextFormat(Qt::PlainText);
    news->setWordWrap(true);
    btnSee = new QPushButton(tr("See the &Update..."));
    // Not an auto-default button, so pressing Return in the window does not trigger it.
    btnSee->setAutoDefault(false);
    btnLater = new QPushButton(tr("Not &Now"));
    btnLater->setAutoDefault(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(news, 1);
    layout->addWidget(btnSee);
    layout->addWidget(btnLater);
    // A strip, not a dialog: it takes no focus from the lists and covers nothing.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::AlternateBase);
    connect(btnSee, &QPushButton::clicked, this, [this] {
        hide();
        emit seeUpdate();
    });
    connect(btnLater, &QPushButton::clicked, this, &QWidget::hide);
    hide();
}

void UpdateBar::showNews(const QString& version) {
    news->setText(tr("QuilloryMac %1 is available (this is version %2).")
                      .arg(version, ProgramIdentity::shared().getAppVersion()));
    // The text is set even for "", but the bar is then hidden.
    setVisible(!version.isEmpty());
}

QString UpdateBar::text() const {
    return news->text();
}
