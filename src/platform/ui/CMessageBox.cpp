#include "platform/ui/CMessageBox.h"

#include <QMessageBox>

void CMessageBox::Show(const std::string& strText, QWidget* pParent)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Velmora"),
                    QString::fromLocal8Bit(strText.data(), static_cast<qsizetype>(strText.size())),
                    QMessageBox::Ok, pParent);
    box.setObjectName(QStringLiteral("VelmoraMessageBox"));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
