#include "app/p_crop.h"

#include <QLabel>
#include <QPushButton>

namespace app {

Tsetcrop::Tsetcrop() : TForm("", 695, 510, TBorder::Dialog) {
    Label1 = new QLabel(QStringLiteral("Use Your Mouse to Select the Cropping Area"), this);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setGeometry(9, 8, 676, 18);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(610, 474, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace app
