#include "platform/CMessageBox.h"

#include "core/CProgramNames.h"
#include "uitext/UiText.h"

#include <QMessageBox>

void CMessageBox::Show(const std::string& strText, QWidget* pParent)
{
    QMessageBox box(QMessageBox::Warning, ToUiText(CProgramNames::Get().strName),
                    ToUiText(strText),
                    QMessageBox::Ok, pParent);
    box.setObjectName(QLatin1String(OBJECT_NAME));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
