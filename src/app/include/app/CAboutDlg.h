// The About box (template 100): the program's name, version and credit.
#pragma once

#include "platform/CDialog.h"

#include <QCoreApplication>

class CAboutDlg : public CDialog
{
    Q_DECLARE_TR_FUNCTIONS(CAboutDlg)

public:
    explicit CAboutDlg(QWidget* pParent = nullptr);

    BOOL OnInitDialog() override;
};
