#include "platform/ui/CMessageBox.h"
#include "platform/ui/UiText.h"

#include <QMessageBox>

void CMessageBox::Show(const std::string& strText, QWidget* pParent)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Velmora"),
                    ToUiText(strText),
                    QMessageBox::Ok, pParent);
    box.setObjectName(QStringLiteral("VelmoraMessageBox"));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
