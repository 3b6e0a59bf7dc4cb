/*
 * Builds a fixed-size dialog with a bold name, a short notice and one OK button, whose click ends
 * the dialog as accepted.
 */
#include "app/p_about.h"

#include <QLabel>
#include <QPushButton>

namespace app {

Tabout::Tabout() : TForm("About", 337, 131, TBorder::Dialog) {
    auto* name = new QLabel(QStringLiteral("Vantrel"), this);
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSize(14);
    name->setFont(bold);
    name->setGeometry(16, 12, 305, 28);

    auto* notice = new QLabel(QStringLiteral("Version 5.6.4\nGives a video file a new sound track "
                                             "and re-encodes it."),
                              this);
    notice->setWordWrap(true);
    notice->setGeometry(16, 44, 305, 40);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    // The 337-wide client area less the 75-wide button leaves 262, and half of that is the left
    // edge, 131.
    Button1->setGeometry(131, 94, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace app
