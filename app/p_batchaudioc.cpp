/*
 * Shows the progress of a job that runs elsewhere: ShowJob resets the bar and blocks in exec while
 * the job's owner calls SetProgress and at last CloseJob; a cancel goes out through OnCancel.
 */
#include "app/p_batchaudioc.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace app {

Tbatchaudioc::Tbatchaudioc() : TForm("", 347, 89, TBorder::DialogNoIcons) {
    Label1 = new QLabel(this);
    Label1->setGeometry(12, 8, 323, 18);
    progresstotal = new QProgressBar(this);
    progresstotal->setRange(0, 100);
    progresstotal->setGeometry(12, 30, 323, 18);
    Button1 = new QPushButton(QStringLiteral("Cancel"), this);
    Button1->setGeometry(136, 56, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &Tbatchaudioc::reject);
}

void Tbatchaudioc::ShowJob(const std::string& caption) {
    Label1->setText(QString::fromStdString(caption));
    progresstotal->setValue(0);
    Button1->setEnabled(true);
    exec();
}

void Tbatchaudioc::SetProgress(int percent) {
    progresstotal->setValue(percent);
}

void Tbatchaudioc::CloseJob() {
    // When a cancel has already hidden the window, a late call leaves its rejected result as it
    // is.
    if (isVisible())
        done(QDialog::Accepted);
}

void Tbatchaudioc::reject() {
    if (OnCancel)
        OnCancel();
    QDialog::reject();
}

} // namespace app
